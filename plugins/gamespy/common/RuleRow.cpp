#include "gamespy/RuleRow.h"

#include "RVHostApi/IRVServerData.h"
#include "gamespy/TableIds.h"
#include "win/text.h"

namespace gamespy {

void AddRuleRow(IRVServerData& data, std::string_view key, std::string_view value) {
  const std::wstring rules = kPropertiesTableId;
  // The new row's number is the working row count before it.
  const int row = data.GetWorkingNumRows(rules);
  data.AddRow(rules);
  data.SetData(rules, 0, row, win::AnsiToWide(key));
  data.SetData(rules, 1, row, win::AnsiToWide(value));
}

}  // namespace gamespy
