// The window menu's way back for refused plug-in files: the refusals kept
// beside the settings store are forgotten, so that those files are tried
// again, as they are, at the next start (a file is loaded only at a start).
#pragma once

#include "win/types.h"

#include <string>

namespace RefusedPluginsRetry {

// True while a refusal is kept for a file that is still there.
bool Any();
// Forgets the refusals and tells the user which files are tried again, or
// why nothing could be forgotten.
void Run(win::HWND owner);

}  // namespace RefusedPluginsRetry
