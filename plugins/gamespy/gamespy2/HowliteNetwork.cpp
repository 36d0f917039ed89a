/*
 * Replaces team numbers in the users table's team column with the names the team section sends. At
 * the first team cell it groups the players by their current team value. Each team row's first
 * cell then renames the players whose value is that row's number counted from 1.
 */
#include "gamespy2/HowliteNetwork.h"

#include "RVHostApi/IRVServerData.h"
#include "gamespy/TableIds.h"
#include "win/text.h"

namespace gamespy2 {

namespace {

constexpr int kTeamColumn = 4;

}  // namespace

int HowliteNetwork::SetTeamCell(std::string_view field, std::string_view value, int row, int column) {
  const wchar_t* users = gamespy::kUsersTableId;
  // Grouping happens once per reply, before any name is written, so renamed cells are not
  // regrouped.
  if (row == 0 && column == 0) {
    m_playersByTeam.clear();
    const int players = m_data->GetWorkingNumRows(users);
    for (int player = 0; player < players; ++player) {
      std::wstring team;
      if (m_data->GetWorkingData(users, kTeamColumn, player, team) == RV_OK)
        m_playersByTeam[team].push_back(player);
    }
  }
  if (column == 0) {
    // Row 0 matches players whose team cell reads "1".
    const auto members = m_playersByTeam.find(std::to_wstring(row + 1));
    if (members != m_playersByTeam.end()) {
      const std::wstring name = win::AnsiToWide(value);
      for (const int player : members->second) m_data->SetData(users, kTeamColumn, player, name);
    }
  }
  return Network::SetTeamCell(field, value, row, column);
}

}  // namespace gamespy2
