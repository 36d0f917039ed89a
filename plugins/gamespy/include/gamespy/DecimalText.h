// Numbers in server replies, read as atoi reads them (leading blanks, an
// optional sign, the leading digits, 0 when there are none), but saturated at
// the int range: a reply is untrusted, and atoi's overflow is undefined.
#pragma once

#include <string_view>

namespace gamespy {

int ParseDecimal(std::string_view text);

}  // namespace gamespy
