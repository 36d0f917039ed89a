/*
 * Reads the leading decimal integer of a text. ParseCount raises negative results to zero.
 */
#include "gamespy/DecimalText.h"

#include "RVServices/QFNumber.h"

#include <algorithm>

namespace gamespy {

int ParseDecimal(std::string_view text) { return QFLeadingInt(text); }

int ParseCount(std::string_view text) { return std::max(0, ParseDecimal(text)); }

}  // namespace gamespy
