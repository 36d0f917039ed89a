// The GameSpy-1 query of servers that number their players from 1: the
// first player key is "player_1".
#pragma once

#include "gamespy1/Network.h"

namespace gamespy1 {

class BorniteNetwork : public Network {
 public:
  using Network::Network;
  int GetFirstPlayerIndex() override;
};

}  // namespace gamespy1
