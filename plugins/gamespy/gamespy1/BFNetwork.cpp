/*
 * Parses one reply packet. Known server keys set the host's status fields and also become rule
 * rows. Numbered player keys fill cells of the users table, "teamname_" keys are skipped, and
 * every other key becomes a rule row. m_playerRowLimit bounds the player rows: the first packet
 * resets it and "numplayers" sets it, so player cells that come before the count are dropped.
 */
#include "gamespy1/BFNetwork.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "RVHostApi/IRVServerData.h"
#include "gamespy/DecimalText.h"
#include "gamespy/RuleRow.h"
#include "gamespy/TableIds.h"
#include "gamespy1/PairReader.h"
#include "gamespy1/ReplyPacket.h"
#include "win/text.h"

namespace gamespy1 {

namespace {

// Player cells: the key's prefix and the column of "UsersTable" it fills.
struct PlayerKey {
  std::string_view prefix;
  int column;
};

// The first matching prefix wins. "frags_" and "kills_" both fill column 2, and "player_" and
// "playername_" both fill column 0.
constexpr PlayerKey kPlayerKeys[] = {
    {"team_", 4},   {"ping_", 5},  {"deaths_", 3}, {"score_", 1},       {"keyhash_", 6},
    {"frags_", 2},  {"kills_", 2}, {"player_", 0}, {"playername_", 0},
};
constexpr int kTeamColumn = 4;

}  // namespace

int BFNetwork::ParseReply(ReplyPacket& packet) {
  if (packet.packetNumber == 1) m_playerRowLimit = 0;
  const auto addRule = [&](const char* key, const char* value) { gamespy::AddRuleRow(*m_data, key, value); };

  PairReader reader(packet.Text(), nullptr);
  const char* key = nullptr;
  const char* value = nullptr;
  while (reader.Next(key, value)) {
    const std::string_view name(key);
    if (name == "mapname") {
      m_data->SetAuxStatus(win::AnsiToWide(value));
      addRule(key, value);
    } else if (name == "hostname") {
      m_reply.serverName = win::AnsiToWide(value);
      m_data->SetServerName(m_reply.serverName);
      addRule(key, value);
    } else if (name == "maxplayers") {
      // A negative maximum is shown as 0.
      m_reply.maxPlayers = std::max(0, gamespy::ParseDecimal(value));
      m_data->SetMaxUsers(m_reply.maxPlayers);
      addRule(key, value);
    } else if (name == "numplayers") {
      // A negative count would read as the down or up state.
      m_reply.playerCount = std::max(0, gamespy::ParseDecimal(value));
      m_data->SetNumUsers(m_reply.playerCount);
      m_data->SetState(m_reply.playerCount);
      addRule(key, value);
      // Rows come with the players' own keys, never more than reported.
      m_playerRowLimit = std::min(m_reply.playerCount, kMaxPlayerRows);
    } else if (name == "final") {
      // "final" ends the packet; no later pair is read.
      break;
    } else if (name.starts_with("teamname_")) {
      continue;
    } else {
      const auto* player = std::find_if(std::begin(kPlayerKeys), std::end(kPlayerKeys),
                                         [&](const PlayerKey& k) { return name.starts_with(k.prefix); });
      if (player == std::end(kPlayerKeys)) {
        addRule(key, value);
        continue;
      }
      // The number after the prefix picks the row, e.g. "score_7" writes row 7, column 1.
      const int n = gamespy::ParseDecimal(name.substr(player->prefix.size()));
      // A team value of "1" shows as Allies and any other value as Axis.
      if (player->column == kTeamColumn)
        SetPlayerCell(player->column, n, std::string_view(value) == "1" ? "Allies" : "Axis");
      else
        SetPlayerCell(player->column, n, value);
    }
  }
  // Every packet is reported complete, whatever it held.
  return REPLY_COMPLETE;
}

void BFNetwork::SetPlayerCell(int column, int n, const char* value) {
  // Numbers outside the limit are dropped. Rows are appended until row n exists, and the cell is
  // skipped if the table refuses a row.
  if (n < 0 || n >= m_playerRowLimit) return;
  const std::wstring users = gamespy::kUsersTableId;
  while (m_data->GetWorkingNumRows(users) <= n)
    if (m_data->AddRow(users) != RV_OK) return;
  m_data->SetData(users, column, n, win::AnsiToWide(value));
}

}  // namespace gamespy1
