// Battlefield 2: team names come as server keys "bf2_team<n>" (the first
// name of a number stands), and a player's team number in column 3 shows
// as that name. The reply's team table fills "TeamTable".
#pragma once

#include <map>
#include <string>

#include "gamespy2/GSNetwork3.h"

namespace gamespy2 {

class UlexiteNetwork : public GSNetwork3 {
 public:
  int HandleServerKey(std::string_view key, std::string_view value) override;
  int SetPlayerCell(std::string_view field, std::string_view value, int row, int column) override;
  void Reset() override { m_teamNames.clear(); }
  int GetTeamSectionMode() override { return kTeamTable; }

 private:
  // Team number text to team name, from this query's reply.
  std::map<std::string, std::string, std::less<>> m_teamNames;
};

}  // namespace gamespy2
