// The reply side of Network: no sockets, bytes in and live data out.
#include "quake/ColorCodes.h"
#include "quake/Network.h"
#include "quake/PlayerLine.h"
#include "quake/RulePair.h"

#include "RVHostApi/IRVServerData.h"
#include "win/text.h"

#include <cstring>

namespace quake {

// Returns 0 and changes no table when the buffer is null, the length is negative or shorter than
// the header, or the header bytes differ. Otherwise it returns 1, even when the rules or the
// players stop early. The header comes from the virtual GetReplyHeader on the first call and is
// then kept in m_replyHeader.
int Network::ParseReply(const char* buffer, int length) {
  // The dialect's, fixed for the object: asked once.
  if (m_replyHeader.empty()) GetReplyHeader(m_replyHeader);
  const std::string& header = m_replyHeader;
  if (!buffer || length < 0 || static_cast<std::size_t>(length) < header.size() ||
      std::memcmp(buffer, header.data(), header.size()) != 0)
    return 0;
  std::string_view body(buffer + header.size(), static_cast<std::size_t>(length) - header.size());
  // The text ends at a NUL: some servers end their reply with one.
  body = body.substr(0, body.find('\0'));
  TextCursor cursor(body);
  // Players are read only when the rules ended at a line end. A Stop leaves the users table as it
  // was before the player lines.
  if (ParseRules(cursor) == RulesEnd::Players) ParsePlayers(cursor);
  // The user count is the number of rows actually added, not the maxclients rule.
  m_data->SetNumUsers(m_data->GetWorkingNumRows(UsersTableId()));
  return 1;
}

Network::RulesEnd Network::ParseRules(TextCursor& cursor) {
  RulePair pair;
  while (ReadRulePair(cursor, pair)) {
    // Key "n" gets no row. Any HandleServerKey result but 1 ends the reply, though the version
    // here returns 1 in every branch.
    if (pair.key != "n" && HandleServerKey(pair.key, pair.value) != 1) return RulesEnd::Stop;
    // The pair is handled before endsRules is checked, so the last rule before the line end still
    // gets its row.
    if (pair.endsRules) return RulesEnd::Players;
  }
  return RulesEnd::Stop;
}

void Network::ParsePlayers(TextCursor& cursor) {
  for (;;) {
    // Over the line end that closed the previous line.
    cursor.Skip();
    // Rows added for earlier lines stay when a later line is rejected.
    if (cursor.AtEnd() || HandlePlayerLine(cursor) != 1) return;
  }
}

int Network::HandleServerKey(std::string_view key, std::string_view value) {
  if (key == "hostname" || key == "sv_hostname") {
    m_hostName = win::AnsiToWide(value);
    m_data->SetServerName(m_hostName);
  } else if (key == "mapname" || key == "map") {
    m_data->SetAuxStatus(win::AnsiToWide(value));
  } else if (key == "maxclients" || key == "sv_maxclients") {
    TextCursor number(value);
    // Reset first, so a value with no leading digits gives 0. For example, "16x" gives 16.
    m_maxClients = 0;
    number.ReadInt(m_maxClients);
    m_data->SetMaxUsers(m_maxClients);
  } else {
    // The index is taken before AddRow, so it is the new row's index: with 3 rows it is 3.
    const int row = m_data->GetWorkingNumRows(PropertiesTableId());
    m_data->AddRow(PropertiesTableId());
    SetCell(PropertiesTableId(), 0, row, key);
    SetCell(PropertiesTableId(), 1, row, value);
  }
  return 1;
}

int Network::HandlePlayerLine(TextCursor& cursor) {
  const PlayerLine line = ReadPlayerLine(cursor);
  const int row = AddScoreRow(line);
  // A Malformed line adds no row. A Partial line keeps its score and ping row with an empty name,
  // but still returns 0, which ends the player list.
  return row < 0 ? 0 : SetPlayerName(row, line);
}

int Network::AddScoreRow(const PlayerLine& line) {
  if (line.status == LineStatus::Malformed) {
    m_errorText = L"Error: Malformed Packet";
    return -1;
  }
  const int row = m_data->GetWorkingNumRows(UsersTableId());
  m_data->AddRow(UsersTableId());
  SetCell(UsersTableId(), 2, row, line.ping);
  SetCell(UsersTableId(), 1, row, line.score);
  return row;
}

int Network::SetPlayerName(int row, const PlayerLine& line) {
  if (line.status != LineStatus::Complete) return 0;
  SetCell(UsersTableId(), 0, row, StripColorCodes(line.name));
  return 1;
}

void Network::SetCell(const std::wstring& table, int column, int row, std::string_view text) {
  m_data->SetData(table, column, row, win::AnsiToWide(text));
}

void Network::SetCell(const std::wstring& table, int column, int row, int number) {
  m_data->SetData(table, column, row, win::IntToWide(number));
}

}  // namespace quake
