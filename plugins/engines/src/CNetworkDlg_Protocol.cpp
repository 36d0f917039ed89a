// The Half-Life protocol: requests "info", "players" and "rules", replies
// 'C', 'D' and 'E'. A reply is read whole before anything is written, so a
// rejected one leaves no rows behind to spoil a later reply of its kind.
#include "halflife/CNetworkDlg.h"

#include "halflife/ReplyReader.h"
#include "RVHostApi/IRVServerData.h"
#include "win/text.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace halflife {

namespace {


// Seconds connected, truncated; garbage (negative, not a number, too large)
// is clamped.
int WholeSeconds(float time) {
  if (!(time > 0)) return 0;
  if (time >= static_cast<float>(INT_MAX)) return INT_MAX;
  return static_cast<int>(time);
}

struct Player {
  std::wstring name;
  std::int32_t score;
  int seconds;
};

}  // namespace

// Appends a row whose cell c is cell(c), for c below count.
template <typename Cell>
bool CNetworkDlg::AppendRow(const std::wstring& table, int count, Cell cell) {
  const int row = m_data->GetWorkingNumRows(table);
  if (m_data->AddRow(table) != RV_OK) return false;
  bool fits = true;
  for (int c = 0; c < count; ++c)
    if (m_data->SetData(table, c, row, cell(c)) == RV_OUT_OF_MEMORY) fits = false;
  return fits;
}

bool CNetworkDlg::AddTableRow(const wchar_t* id, const std::vector<std::wstring>& cells) {
  const std::wstring table(id);  // once, not for every call into the data
  return AppendRow(table, static_cast<int>(cells.size()),
                   [&](int c) -> const std::wstring& { return cells[static_cast<std::size_t>(c)]; });
}

bool CNetworkDlg::AddPropertyRows(const std::vector<Row>& rows) {
  // Cell by cell from the pairs: no list of the row's texts copied first.
  const std::wstring table(kPropertiesTable);
  for (const Row& row : rows)
    if (!AppendRow(table, 2, [&](int c) -> const std::wstring& { return c == 0 ? row.first : row.second; }))
      return false;
  return true;
}

void CNetworkDlg::OnDatagram(const char* bytes, int length) {
  if (length < 1 || bytes[0] == 'j') return;
  if (length < 5 || std::memcmp(bytes, kHeader, 4) != 0) return;
  switch (bytes[4]) {
    case 'C':
      if (!m_infoReceived && ParseInfo(bytes, length)) m_infoReceived = true;
      break;
    case 'D':
      if (!m_playersReceived && ParsePlayers(bytes, length)) m_playersReceived = true;
      break;
    case 'E':
      if (!m_rulesReceived && ParseRules(bytes, length)) m_rulesReceived = true;
      break;
    default:
      break;
  }
}

bool CNetworkDlg::ParseInfo(const char* bytes, int length) {
  ReplyReader reader(bytes, length, 5);
  std::string_view address, name, map, directory, description;
  std::uint8_t players = 0, maxPlayers = 0, protocol = 0;
  if (!reader.ReadString(address) || !reader.ReadString(name) || !reader.ReadString(map) ||
      !reader.ReadString(directory) || !reader.ReadString(description) ||
      !reader.ReadByte(players) || !reader.ReadByte(maxPlayers) || !reader.ReadByte(protocol))
    return false;
  m_serverName = Wide(name);
  m_map = Wide(map);
  // The players reply's count wins, whichever came first.
  if (!m_playersReceived) m_numPlayers = players;
  m_maxPlayers = maxPlayers;
  const std::vector<Row> rows{{L"Address", Wide(address)},
                              {kGameDirRow, Wide(directory)},
                              {L"Game Description", Wide(description)},
                              {L"Protocol Version", win::IntToWide(protocol)}};
  AddPropertyRows(rows);
  m_infoRows += static_cast<int>(rows.size());
  return true;
}

// Records follow back to back: an index byte (only when it is 32 or less),
// the name, the score and the time connected. A reply that ends at a record
// boundary before the announced count is taken; one cut inside a record is not.
bool CNetworkDlg::ParsePlayers(const char* bytes, int length) {
  ReplyReader reader(bytes, length, 5);
  std::uint8_t count = 0;
  if (!reader.ReadByte(count)) return false;
  std::vector<Player> players;
  for (int i = 0; i < count && !reader.AtEnd(); ++i) {
    std::uint8_t first = 0;
    if (reader.PeekByte(first) && first <= 32) reader.Skip(1);
    const std::string_view name = reader.ReadStringOrRest();
    std::int32_t score = 0;
    float time = 0;
    if (!reader.ReadInt32(score) || !reader.ReadFloat(time)) return false;
    players.push_back({Wide(name), score, WholeSeconds(time)});
  }
  for (const Player& player : players)
    if (!AddTableRow(kUsersTable, {player.name, win::IntToWide(player.score), FormatPlayerTime(player.seconds)}))
      break;
  m_numPlayers = count;
  return true;
}

// Taken only when every announced rule is there; a count of 0 is complete.
bool CNetworkDlg::ParseRules(const char* bytes, int length) {
  ReplyReader reader(bytes, length, 5);
  std::uint16_t count = 0;
  if (!reader.ReadUInt16(count)) return false;
  std::vector<Row> rules;
  for (int i = 0; i < count && !reader.AtEnd(); ++i) {
    const std::string_view name = reader.ReadStringOrRest();
    if (reader.AtEnd()) return false;
    rules.emplace_back(Wide(name), Wide(reader.ReadStringOrRest()));
  }
  if (static_cast<int>(rules.size()) != count) return false;
  AddPropertyRows(rules);
  return true;
}

std::string CNetworkDlg::GetInfoRequest() { return std::string(kHeader) + "info"; }

std::string CNetworkDlg::GetPlayersRequest() { return std::string(kHeader) + "players"; }

std::string CNetworkDlg::GetRulesRequest() { return std::string(kHeader) + "rules"; }

}  // namespace halflife
