/*
 * Fills the server data from the pairs of one reply datagram. Server keys set the name, map and
 * counts, and each also becomes a rule row. A "player_<digit>" key starts a users row, and the
 * keys after it fill that row's columns in arrival order. Once the columns are full, further keys
 * become rule rows. Counters kept across the datagrams of a query record whether the player
 * section began and how many cells the first player had. A final row of a different width returns
 * REPLY_UNEVEN_ROWS.
 */
#include "gamespy1/ReplyParser.h"

#include <algorithm>

#include "RVHostApi/IRVServerData.h"
#include "gamespy/DecimalText.h"
#include "gamespy/RuleRow.h"
#include "gamespy/TableIds.h"
#include "gamespy1/PairReader.h"
#include "win/text.h"

namespace gamespy1 {

namespace {

// The minimum length equals the marker's own length, so a segment that is just the marker ends a
// player value.
constexpr PlayerLookAhead kFragsLookAhead{"frags_", 6};
constexpr PlayerLookAhead kTeamLookAhead{"team_", 6};

const PlayerLookAhead* LookAheadOf(PlayerValueMode mode) {
  switch (mode) {
    case PlayerValueMode::ToFragsKey:
      return &kFragsLookAhead;
    case PlayerValueMode::ToTeamKey:
      return &kTeamLookAhead;
    case PlayerValueMode::ToNextBackslash:
      break;
  }
  return nullptr;
}

// "player_" followed by a digit.
bool IsPlayerKey(std::string_view key) {
  // Index 7 is the first character after the seven-character prefix.
  return key.size() > 7 && key.starts_with("player_") && key[7] >= '0' && key[7] <= '9';
}

}  // namespace

ReplyParser::ReplyParser(PlayerValueMode mode) : m_mode(mode) {}

int ReplyParser::Parse(std::string_view text, int packetNumber, ReplyHooks& hooks,
                       IRVServerData& data, ReplyValues& values) {
  const std::wstring users = gamespy::kUsersTableId;
  // Only packet 1 resets the counters; later packets of the query continue the player section the
  // earlier ones began.
  if (packetNumber == 1) {
    m_playerSection = false;
    m_fieldCount = 0;
    m_fieldsPerPlayer = 0;
    m_fieldsPerPlayerKnown = false;
  }
  const bool hasUsers = data.HasTable(users);
  // Rows of this query's earlier datagrams stay; this one's follow them.
  int row = 0;
  if (hasUsers) {
    row = std::max(0, data.GetWorkingNumRows(users));
    values.userColumnCount = data.GetNumCols(users);
  }

  PairReader reader(text, LookAheadOf(m_mode));
  const char* key = nullptr;
  const char* value = nullptr;
  while (reader.Next(key, value)) {
    // A hook that returns true has consumed the pair and skips all default handling.
    if (hooks.HandleKey(key, value)) continue;
    const std::string_view name(key);
    if (name == "mapname") {
      data.SetAuxStatus(win::AnsiToWide(value));
      gamespy::AddRuleRow(data, key, value);
    } else if (name == "hostname") {
      values.serverName = win::AnsiToWide(value);
      data.SetServerName(values.serverName);
      gamespy::AddRuleRow(data, key, value);
    } else if (name == "maxplayers") {
      values.maxPlayers = gamespy::ParseCount(value);
      data.SetMaxUsers(values.maxPlayers);
      gamespy::AddRuleRow(data, key, value);
    } else if (name == "numplayers") {
      values.playerCount = gamespy::ParseCount(value);
      gamespy::AddRuleRow(data, key, value);
    } else if (name == "final") {
      // Pairs after "final" are ignored.
      break;
    } else if (IsPlayerKey(name)) {
      // At the second player's key the count still holds the first's cells.
      if (gamespy::ParseDecimal(name.substr(7)) == hooks.GetFirstPlayerIndex() + 1) {
        m_fieldsPerPlayer = m_fieldCount;
        m_fieldsPerPlayerKnown = true;
      }
      // The player's name becomes cell 0 of the new row, so the count restarts here.
      m_fieldCount = 0;
      if (hasUsers) {
        data.AddRow(users);
        data.SetData(users, m_fieldCount++, row, win::AnsiToWide(value));
      }
      m_playerSection = true;
      ++row;
    } else if (!m_playerSection) {
      gamespy::AddRuleRow(data, key, value);
    } else if (m_fieldCount < values.userColumnCount) {
      // Cells fill the columns in the order the server sends them.
      if (hasUsers) data.SetData(users, m_fieldCount++, row - 1, win::AnsiToWide(value));
    } else {
      gamespy::AddRuleRow(data, key, value);
    }
  }

  // Example: three player keys and "numplayers" 5 give 3 when the hook returns false, and 5
  // otherwise.
  if (!hooks.UseReportedPlayerCount()) values.playerCount = row;
  data.SetNumUsers(values.playerCount);
  data.SetState(values.playerCount);
  // Only the last player's cell count is compared with the first player's.
  return m_fieldsPerPlayerKnown && m_fieldCount != m_fieldsPerPlayer ? REPLY_UNEVEN_ROWS
                                                                     : REPLY_COMPLETE;
}

}  // namespace gamespy1
