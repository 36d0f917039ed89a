// The reply parser of the GameSpy-2 query: no socket, every read bounded by
// the datagram.
#include "gamespy2/Network.h"

#include <cstdint>

#include "RVHostApi/IRVServerData.h"
#include "gamespy/DecimalText.h"
#include "gamespy/RuleRow.h"
#include "gamespy/TableIds.h"
#include "rvnet/DatagramReader.h"
#include "win/text.h"

namespace gamespy2 {

// Only a missing or mismatched header returns 0. After that, a truncated or malformed body still
// returns 1, and whatever was read is kept.
int Network::ParseReply(const char* buffer, int length) {
  const std::string_view header = GetReplyHeader();
  if (!buffer || length < static_cast<int>(header.size()) ||
      std::string_view(buffer, header.size()) != header)
    return 0;

  // Reading starts just past the header.
  rvnet::DatagramReader reader(buffer, length, static_cast<int>(header.size()));
  bool inPlayers = false;
  bool inTeams = false;
  int mode = kNoTeams;
  bool goOn = true;
  while (goOn && !reader.AtEnd()) {
    std::uint8_t byte = 0;
    // Next starts nonzero, so a failed peek is not taken for the second zero byte.
    std::uint8_t next = 1;
    reader.PeekByte(byte);
    if (!inPlayers) {
      if (byte == 0 && reader.PeekByteAt(1, next) && next == 0) {
        // The empty key, the player section's 0x00 and its count byte.
        inPlayers = true;
        // The count byte is skipped unused; rows are read until a NUL instead.
        goOn = reader.Skip(3) && ReadFieldNames(reader);
      } else {
        goOn = ReadKeyValue(reader, Section::Server);
      }
    } else if (!inTeams && byte == 0) {
      // The NUL that ends the player rows, then the count byte of teams.
      inTeams = true;
      // kTeamPairs reads key/value pairs and kTeamTable reads field names and then rows; any other
      // mode ends the parse.
      mode = GetTeamSectionMode();
      if (mode == kTeamPairs)
        goOn = reader.Skip(2);
      else if (mode == kTeamTable)
        goOn = reader.Skip(2) && ReadFieldNames(reader);
      else
        goOn = false;
    } else if (inTeams && mode == kTeamTable) {
      // A NUL where a team row would start ends the teams: a trailing NUL
      // adds no row.
      goOn = byte != 0 && ReadRows(reader, Section::Teams);
    } else if (inTeams) {
      goOn = ReadKeyValue(reader, Section::Teams);
    } else {
      // ReadRows leaves the ending NUL unread, so the next pass sees a zero byte and moves on to
      // the teams.
      goOn = ReadRows(reader, Section::Players);
    }
  }
  return 1;
}

bool Network::ReadKeyValue(rvnet::DatagramReader& reader, Section section) {
  std::string_view key;
  std::string_view value;
  // Both strings must be complete, or the pair is dropped and parsing ends.
  if (!reader.ReadString(key) || !reader.ReadString(value)) return false;
  return (section == Section::Teams ? HandleTeamKey(key, value) : HandleServerKey(key, value)) == 1;
}

bool Network::ReadFieldNames(rvnet::DatagramReader& reader) {
  m_fieldNames.clear();
  for (;;) {
    std::string_view name;
    if (!reader.ReadString(name)) return false;
    m_fieldNames.emplace_back(name);
    std::uint8_t next = 0;
    // The names end either at the end of the data, keeping what was read, or at a NUL where the
    // next name would start; that NUL is consumed.
    if (!reader.PeekByte(next)) return true;
    if (next == 0) return reader.Skip(1);
  }
}

bool Network::ReadRows(rvnet::DatagramReader& reader, Section section) {
  const int columns = static_cast<int>(m_fieldNames.size());
  // With no field names no cell can be placed, so the section ends.
  if (columns == 0) return false;
  const wchar_t* table = section == Section::Players ? gamespy::kUsersTableId : gamespy::kTeamTableId;
  int column = 0;
  // Rows count from 0 within this call, and each first cell appends the row it fills.
  int row = -1;
  for (;;) {
    std::string_view cell;
    // A cell without its NUL: the rows so far stay, the parse ends.
    if (!reader.ReadString(cell)) return false;
    if (column == 0) {
      m_data->AddRow(table);
      ++row;
    }
    const std::string_view field = m_fieldNames[static_cast<std::size_t>(column)];
    if (section == Section::Players)
      SetPlayerCell(field, cell, row, column);
    else
      SetTeamCell(field, cell, row, column);
    // Example: with 3 columns, cells a, b and c fill row 0, and then the next byte decides whether
    // row 1 follows.
    if (++column == columns) {
      column = 0;
      // An empty first cell ends the section; so does the end of the data.
      std::uint8_t next = 0;
      if (!reader.PeekByte(next) || next == 0) return true;
    }
  }
}

int Network::HandleServerKey(std::string_view key, std::string_view value) {
  if (key == "hostname" || key == "sv_hostname") {
    m_serverName = win::AnsiToWide(value);
    m_data->SetServerName(m_serverName);
  } else if (key == "mapname" || key == "map") {
    m_data->SetAuxStatus(win::AnsiToWide(value));
  } else if (key == "numplayers") {
    m_playerCount = gamespy::ParseCount(value);
    m_data->SetNumUsers(m_playerCount);
  } else if (key == "maxclients" || key == "sv_maxclients" || key == "maxplayers") {
    m_maxPlayers = gamespy::ParseCount(value);
    m_data->SetMaxUsers(m_maxPlayers);
  }
  // Every server key, known or not, also becomes a property row, and 1 keeps parsing going.
  AddPropertyRow(key, value);
  return 1;
}

void Network::AddPropertyRow(std::string_view key, std::string_view value) {
  gamespy::AddRuleRow(*m_data, key, value);
}

int Network::SetPlayerCell(std::string_view /*field*/, std::string_view value, int row, int column) {
  m_data->SetData(gamespy::kUsersTableId, column, row, win::AnsiToWide(value));
  return 1;
}

int Network::SetTeamCell(std::string_view /*field*/, std::string_view value, int row, int column) {
  m_data->SetData(gamespy::kTeamTableId, column, row, win::AnsiToWide(value));
  return 1;
}

int Network::HandleTeamKey(std::string_view key, std::string_view value) {
  const wchar_t* teams = gamespy::kTeamTableId;
  // Without a team table the pair is dropped, but parsing goes on.
  if (!m_data->HasTable(teams)) return 1;
  // The row count before AddRow is the index of the new row.
  const int row = m_data->GetWorkingNumRows(teams);
  m_data->AddRow(teams);
  m_data->SetData(teams, 0, row, win::AnsiToWide(key));
  m_data->SetData(teams, 1, row, win::AnsiToWide(value));
  return 1;
}

int Network::GetTeamColumnCount() { return m_data ? m_data->GetNumCols(gamespy::kTeamTableId) : 0; }

}  // namespace gamespy2
