// The GameSpy-1 query of servers whose reply has no player rows to count:
// the reply's "numplayers" is the player count.
#pragma once

#include "gamespy1/Network.h"

namespace gamespy1 {

class NoUserNetwork : public Network {
 public:
  using Network::Network;
  bool UseReportedPlayerCount() override;
};

}  // namespace gamespy1
