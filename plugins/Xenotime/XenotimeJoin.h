// The "Show Intro" join option (501) of Medal of Honor servers.
#pragma once

#include <string>

class IRVServerSettings;

// Declares option 501, a boolean, not required.
void DeclareShowIntro(IRVServerSettings* settings);
// "+set cl_playtintro " and 1 when the option is "TRUE", 0 for any other
// value; nothing when it is empty or not declared.
void AppendShowIntro(IRVServerSettings* settings, std::wstring& options);
