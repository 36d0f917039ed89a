// Star Wars Battlefront and Battlefront II: the reply's team table fills
// "TeamTable", and each team's name replaces its number (row + 1) in the
// "Team" column (4) of the players, who all come before the teams.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "gamespy2/Network.h"

namespace gamespy2 {

class HowliteNetwork : public Network {
 public:
  int GetTeamSectionMode() override { return kTeamTable; }
  int SetTeamCell(std::string_view field, std::string_view value, int row, int column) override;

 private:
  // The player rows by the team text they show, taken at the first team
  // cell: one pass over the players however many teams come.
  std::map<std::wstring, std::vector<int>> m_playersByTeam;
};

// Star Wars Battlefront reads its replies as Battlefront II does.
using RhodoniteNetwork = HowliteNetwork;

}  // namespace gamespy2
