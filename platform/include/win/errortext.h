// The system's message text for an error code, as FormatMessage gives it
// (without the trailing line break).
#pragma once

#include "win/types.h"

#include <string>

namespace win {

// "Unknown error <code>." for a code without a text here.
std::wstring GetErrorText(DWORD code);

}  // namespace win
