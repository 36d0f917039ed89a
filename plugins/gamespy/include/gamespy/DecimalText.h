// Numbers in server replies, read as atoi reads them (leading blanks, an
// optional sign, the leading digits, 0 when there are none), but saturated at
// the int range: a reply is untrusted, and atoi's overflow is undefined.
#pragma once

#include <string_view>

namespace gamespy {

int ParseDecimal(std::string_view text);
// A count from a reply: a server cannot have fewer than none, and a negative
// user count would read as the down or up state.
int ParseCount(std::string_view text);

}  // namespace gamespy
