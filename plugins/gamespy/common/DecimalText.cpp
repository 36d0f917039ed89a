#include "gamespy/DecimalText.h"

#include "RVServices/QFNumber.h"

namespace gamespy {

int ParseDecimal(std::string_view text) { return QFLeadingInt(text); }

}  // namespace gamespy
