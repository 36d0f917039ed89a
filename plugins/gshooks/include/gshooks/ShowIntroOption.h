// The "Show Intro" join option (501) of the Medal of Honor plug-ins
// (Xenotime, Beryl).
#pragma once

#include <string>

class IRVServerSettings;

namespace gshooks {

// Declares option 501, a boolean, not required.
void DeclareShowIntro(IRVServerSettings* settings);
// "+set cl_playtintro " and 1 when the option is "TRUE", 0 for any other
// value; nothing when it is empty or not declared.
void AppendShowIntro(IRVServerSettings* settings, std::wstring& options);

}  // namespace gshooks
