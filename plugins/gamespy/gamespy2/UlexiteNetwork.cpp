/*
 * Collects team names from server keys that begin with kTeamKey, stored by their suffix, and puts
 * those names into player column 3 in place of matching values.
 */
#include "gamespy2/UlexiteNetwork.h"

namespace gamespy2 {

namespace {

constexpr std::string_view kTeamKey = "bf2_team";
constexpr int kTeamColumn = 3;

}  // namespace

int UlexiteNetwork::HandleServerKey(std::string_view key, std::string_view value) {
  // The pair still goes through the base class, so it also becomes a property row.
  if (key.starts_with(kTeamKey)) m_teamNames.emplace(key.substr(kTeamKey.size()), value);
  return Network::HandleServerKey(key, value);
}

int UlexiteNetwork::SetPlayerCell(std::string_view field, std::string_view value, int row, int column) {
  if (column == kTeamColumn) {
    const auto team = m_teamNames.find(value);
    // A value that matches no suffix is kept as sent.
    if (team != m_teamNames.end()) value = team->second;
  }
  return Network::SetPlayerCell(field, value, row, column);
}

}  // namespace gamespy2
