// America's Army 2: player cells go to the column of their field name (other
// fields are not shown), and the teams show as "Team <n>" with the
// "score_t" value, whatever names the server sends.
#pragma once

#include "gamespy2/Network.h"

namespace gamespy2 {

class AA2Network : public Network {
 public:
  int SetPlayerCell(std::string_view field, std::string_view value, int row, int column) override;
  int GetTeamSectionMode() override { return kTeamTable; }
  int SetTeamCell(std::string_view field, std::string_view value, int row, int column) override;
  int GetTeamColumnCount() override { return 1; }
};

}  // namespace gamespy2
