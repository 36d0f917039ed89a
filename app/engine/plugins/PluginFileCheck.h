// The trial load of plug-in files before the host loads them (see
// win/modulecheck.h): the helper is rvplugcheck beside the program, which
// loads a file as the host does; the verdicts are remembered in
// "plugin-checks" beside the settings store. Not in the store itself: the
// check runs while the store's own check may still hold its writes, a
// damaged or read-only store must not turn the guard off, and an export or
// a copy of the user's settings should not carry one machine's verdicts.
#pragma once

#include "win/modulecheck.h"

#include <string>
#include <vector>

namespace PluginFileCheck {

inline constexpr wchar_t kHelperName[] = L"rvplugcheck";

// One verdict per file (full paths), the remembered ones first looked up.
// A helper that cannot be started is reported once and the files load
// unchecked.
std::vector<win::ModuleCheckVerdict> Check(const std::vector<std::wstring>& paths);
// The line of a refusal's report that says why (after "The plugin <file>
// is not a valid Ravensight plugin."); `remembered` when the verdict is kept.
std::wstring RefusalReason(const win::ModuleCheckVerdict& verdict, bool remembered = true);

}  // namespace PluginFileCheck
