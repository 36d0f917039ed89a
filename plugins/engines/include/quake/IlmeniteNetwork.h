// The Soldier of Fortune 2 form of the Quake 3 dialect: a player line's
// third number is the player's team, kept in the "UsersTable" column Team.
#pragma once

#include "quake/Network.h"

namespace quake {

class IlmeniteNetwork : public Network {
 public:
  using Network::Network;

  int HandlePlayerLine(TextCursor& cursor) override;
};

}  // namespace quake
