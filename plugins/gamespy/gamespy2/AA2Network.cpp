/*
 * Places player cells by field name rather than by position, and fills the team table from
 * "score_t" values under generated team names.
 */
#include "gamespy2/AA2Network.h"

#include <array>

#include "RVHostApi/IRVServerData.h"
#include "gamespy/TableIds.h"
#include "win/text.h"

namespace gamespy2 {

namespace {

// The "UsersTable" columns by field name.
constexpr std::array<std::string_view, 8> kPlayerFields = {"player_", "enemy_", "leader_", "goal_",
                                                           "kia_",    "roe_",   "honor_",  "ping_"};

}  // namespace

int AA2Network::SetPlayerCell(std::string_view field, std::string_view value, int row, int /*column*/) {
  // Example: field "kia_" lands in column 4; a field not in the list is dropped.
  for (std::size_t column = 0; column < kPlayerFields.size(); ++column)
    if (field == kPlayerFields[column]) return Network::SetPlayerCell(field, value, row, static_cast<int>(column));
  return 1;
}

int AA2Network::SetTeamCell(std::string_view field, std::string_view value, int row, int /*column*/) {
  if (field != "score_t") return 1;
  const wchar_t* teams = gamespy::kTeamTableId;
  // Row 0 is named "Team 1", and the score goes into column 1.
  m_data->SetData(teams, 0, row, L"Team " + std::to_wstring(row + 1));
  m_data->SetData(teams, 1, row, win::AnsiToWide(value));
  return 1;
}

}  // namespace gamespy2
