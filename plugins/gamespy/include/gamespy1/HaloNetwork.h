// Halo servers: the key hook reads the player and team keys itself (players
// with score, ping and team; team names and scores into "TeamTable"), and
// the player count is the one the hook counts or the server reports.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "gamespy1/Network.h"

namespace gamespy1 {

class HaloNetwork : public Network {
 public:
  using Network::Network;

  // Bounds on what the hook keeps between replies (a reply without
  // "player_0" keeps the last reply's teams), so a server cannot make them
  // grow query after query.
  static constexpr std::size_t kMaxPlayerTeams = 256;
  static constexpr std::size_t kMaxTeamNames = 64;

  int ParseReply(ReplyPacket& packet) override;
  bool HandleKey(const char* key, const char* value) override;
  bool UseReportedPlayerCount() override { return true; }

 private:
  void NameTeam(int team, const char* value);

  // The team of each player, in the order of the players' "team_" keys.
  std::vector<int> m_playerTeams;
  std::map<int, std::wstring> m_teamNames;
  // The "player_" keys since "player_0" in this query; a query's keys are
  // bounded by its datagrams, so this cannot grow without end.
  int m_playerKeys = 0;
};

}  // namespace gamespy1
