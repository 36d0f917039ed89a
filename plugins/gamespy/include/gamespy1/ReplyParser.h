// The GameSpy-1 reply parser: one datagram's pairs into the live data (server
// name, map, counts, a "UsersTable" row per player, a "PropertiesTable" row
// per rule). No sockets: it takes the text that ReplyPacket::ParseTrailer
// left, and keeps the state that joins the datagrams of one query.
#pragma once

#include <string>
#include <string_view>

#include "gamespy1/ReplyHooks.h"

class IRVServerData;

namespace gamespy1 {

// How the value of a player key is delimited (the parser's three builds).
enum class PlayerValueMode {
  // Up to the next backslash.
  ToNextBackslash,
  // Over backslashes up to the next segment that begins "frags_".
  ToFragsKey,
  // Over backslashes up to the next segment "team_" + at least one character.
  ToTeamKey,
};

// Parse results.
constexpr int REPLY_COMPLETE = 1;
// The datagram's last player row has another number of cells than the first.
constexpr int REPLY_UNEVEN_ROWS = -8;

class ReplyParser {
 public:
  explicit ReplyParser(PlayerValueMode mode = PlayerValueMode::ToNextBackslash);

  // Packet 1 starts a new reply. The live data's update must be open.
  int Parse(std::string_view text, int packetNumber, ReplyHooks& hooks, IRVServerData& data,
            ReplyValues& values);

  PlayerValueMode GetMode() const { return m_mode; }

 private:
  PlayerValueMode m_mode;
  // Once a player key was met, keys without a rule of their own are cells.
  bool m_playerSection = false;
  // Cells in the current player row (the name is the first).
  int m_fieldCount = 0;
  // The first player's cells, noted when the second player's key arrives.
  int m_fieldsPerPlayer = 0;
  bool m_fieldsPerPlayerKnown = false;
};

}  // namespace gamespy1
