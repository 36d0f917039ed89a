// One rule of a reply as a row of "PropertiesTable": the key in column 0,
// the value in column 1, both 8-bit text in the current code page.
#pragma once

#include <string_view>

class IRVServerData;

namespace gamespy {

void AddRuleRow(IRVServerData& data, std::string_view key, std::string_view value);

}  // namespace gamespy
