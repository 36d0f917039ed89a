// Battlefield 1942 servers: a reply parser of their own. Players are cells
// keyed by number ("player_3", "score_3", "team_3", ...), valid once the
// reply's "numplayers" has come; team names are not shown.
#pragma once

#include "gamespy1/Network.h"

namespace gamespy1 {

class BFNetwork : public Network {
 public:
  using Network::Network;

  // The most player rows a reply can make, whatever its "numplayers" says.
  static constexpr int kMaxPlayerRows = 256;

  int ParseReply(ReplyPacket& packet) override;

 private:
  // The cell of player n, when that player can have a row.
  void SetPlayerCell(int column, int n, const char* value);

  // Player rows this reply may have: its "numplayers", bounded; 0 before it.
  int m_playerRowLimit = 0;
};

}  // namespace gamespy1
