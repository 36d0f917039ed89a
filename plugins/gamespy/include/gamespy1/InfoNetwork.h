// Servers that show rules and counts only (no players table): the player
// count is the one the server reports.
#pragma once

#include "gamespy1/Network.h"

namespace gamespy1 {

class InfoNetwork : public Network {
 public:
  using Network::Network;

  bool UseReportedPlayerCount() override { return true; }
};

}  // namespace gamespy1
