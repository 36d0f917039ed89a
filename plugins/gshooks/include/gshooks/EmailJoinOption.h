// The "Email Address" join option (501) of the Star Wars Battlefront games:
// "-email " and the value, as typed, when one is set.
#pragma once

#include <string>

class IRVServerSettings;

namespace gshooks {

// declareMore: the option, text, not required.
void DeclareEmailAddress(IRVServerSettings* settings);
// joinOptions.
void AppendEmailAddress(IRVServerSettings* settings, std::wstring& options);

}  // namespace gshooks
