// The filter for player names: drops the games' colour codes ("^" and the
// character after it) and turns the 8-bit font's coloured characters into
// plain ones. The result is 8-bit text, built for each call.
#pragma once

#include <string>
#include <string_view>

namespace quake {

std::string StripColorCodes(std::string_view text);
// A null text gives "?".
std::string StripColorCodes(const char* text);

}  // namespace quake
