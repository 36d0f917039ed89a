#include "gamespy1/HaloNetwork.h"

#include <string_view>

#include "RVHostApi/IRVServerData.h"
#include "gamespy/DecimalText.h"
#include "gamespy/TableIds.h"
#include "gamespy1/ReplyPacket.h"
#include "win/text.h"

namespace gamespy1 {

namespace {

// The key is the prefix followed by a digit; number is what follows the prefix.
bool Numbered(std::string_view key, std::string_view prefix, int& number) {
  if (key.size() <= prefix.size() || !key.starts_with(prefix)) return false;
  const char digit = key[prefix.size()];
  if (digit < '0' || digit > '9') return false;
  number = gamespy::ParseDecimal(key.substr(prefix.size()));
  return true;
}

}  // namespace

int HaloNetwork::ParseReply(ReplyPacket& packet) {
  // Each query counts afresh; a reply with neither players nor a count has none.
  if (packet.packetNumber == 1) {
    m_playerKeys = 0;
    m_reply.playerCount = 0;
  }
  return Network::ParseReply(packet);
}

bool HaloNetwork::HandleKey(const char* key, const char* value) {
  const std::wstring users = gamespy::kUsersTableId;
  const std::wstring teams = gamespy::kTeamTableId;
  int n = 0;
  if (Numbered(key, "player_", n)) {
    // Player 0 starts a new list of players and teams.
    if (n == 0) {
      m_playerTeams.clear();
      m_teamNames.clear();
      m_playerKeys = 0;
    }
    m_data->AddRow(users);
    m_data->SetData(users, 0, n, win::AnsiToWide(value));
    // The players counted, not added to a reported count: "numplayers" is
    // the server's word and may be anything up to the int range.
    m_reply.playerCount = ++m_playerKeys;
  } else if (Numbered(key, "score_t", n)) {
    const auto team = m_teamNames.find(n);
    // A full table takes no more rows: the last one is not written over.
    if (team != m_teamNames.end() && m_data->AddRow(teams) == RV_OK) {
      const int row = m_data->GetWorkingNumRows(teams) - 1;
      m_data->SetData(teams, 0, row, team->second);
      m_data->SetData(teams, 1, row, win::AnsiToWide(value));
    }
  } else if (Numbered(key, "score_", n)) {
    m_data->SetData(users, 1, n, win::AnsiToWide(value));
  } else if (Numbered(key, "ping_", n)) {
    m_data->SetData(users, 2, n, win::AnsiToWide(value));
  } else if (Numbered(key, "team_t", n)) {
    if (n == 0) m_data->ResetData(teams);
    NameTeam(n, value);
  } else if (Numbered(key, "team_", n)) {
    if (m_playerTeams.size() < kMaxPlayerTeams)
      m_playerTeams.push_back(gamespy::ParseDecimal(value));
  } else {
    return false;
  }
  return true;
}

void HaloNetwork::NameTeam(int team, const char* value) {
  auto named = m_teamNames.find(team);
  // The first name a team gets stands.
  if (named == m_teamNames.end()) {
    if (m_teamNames.size() >= kMaxTeamNames) return;
    named = m_teamNames.emplace(team, win::AnsiToWide(value)).first;
  }
  const std::wstring users = gamespy::kUsersTableId;
  for (std::size_t i = 0; i < m_playerTeams.size(); ++i)
    if (m_playerTeams[i] == team) m_data->SetData(users, 3, static_cast<int>(i), named->second);
}

}  // namespace gamespy1
