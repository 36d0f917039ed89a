// What a game class changes in the shared GameSpy-1 reply parser, and the
// values the parser leaves for the query.
#pragma once

#include <string>

namespace gamespy1 {

class ReplyHooks {
 public:
  // Sees every pair first; true consumes it.
  virtual bool HandleKey(const char* key, const char* value) = 0;
  // false: the player count is the number of player rows; true: the
  // "numplayers" value stands.
  virtual bool UseReportedPlayerCount() = 0;
  // The number in the first player's key ("player_" and that number).
  virtual int GetFirstPlayerIndex() = 0;

 protected:
  ~ReplyHooks() = default;
};

struct ReplyValues {
  // The last "hostname".
  std::wstring serverName;
  // The last "maxplayers".
  int maxPlayers = 0;
  // The last "numplayers", or the number of player rows.
  int playerCount = 0;
  // The columns of "UsersTable", refreshed at each datagram while it exists.
  int userColumnCount = 0;
};

}  // namespace gamespy1
