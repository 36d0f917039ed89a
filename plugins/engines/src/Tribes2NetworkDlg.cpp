/*
 * Reads two reply kinds picked by the first byte: 0x10 carries version, protocols, build and
 * server name; 0x14 carries game type, mission, map, counts, flags and a text block of teams and
 * players. Each parse replaces its own row list, and PublishRules rebuilds Properties from both
 * lists, info rows first. The status request is offered only once an info reply has parsed, and
 * the status flags are read by the query version that reply set. ResetQuery clears both lists.
 */
#include "tribes/Tribes2NetworkDlg.h"

#include "RVHostApi/IRVServerData.h"
#include "RVServices/QFNumber.h"
#include "rvnet/DatagramReader.h"
#include "win/text.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tribes {

namespace {

constexpr char kInfoRequest[] = "\x0E\x02\x01\x02\x03\x04";
constexpr char kStatusRequest[] = "\x12\x02\x01\x02\x03\x04";
// A name or team of this many characters or more shows an error text instead, and a score is cut
// to this length.
constexpr std::size_t kMaxText = 255;

// A length byte, then that many bytes as a view into bytes; nullopt when the datagram is too
// short.
std::optional<std::string_view> ReadCounted(rvnet::DatagramReader& reader, const char* bytes) {
  std::uint8_t length = 0;
  if (!reader.ReadByte(length)) return std::nullopt;
  const int start = reader.Position();
  if (!reader.Skip(length)) return std::nullopt;
  return std::string_view(bytes + start, length);
}

bool Printable(char c) { return c >= 0x20 && c < 0x7F; }

std::wstring Text(std::string_view text) { return win::AnsiToWide(text); }

// Type 11 is a player with empty type text. Any other unknown type returns nullptr, which the text
// block treats as no player.
const wchar_t* TypeText(std::uint8_t type) {
  switch (type) {
    case 8:
      return L"Normal";
    case 12:
      return L"Alias";
    case 14:
      return L"Bot";
    case 11:
      return L"";
    default:
      return nullptr;
  }
}

}  // namespace

std::string Tribes2NetworkDlg::GetInfoRequest() { return {kInfoRequest, sizeof kInfoRequest - 1}; }

std::string Tribes2NetworkDlg::GetPlayersRequest() {
  // Empty until an info reply has parsed.
  return m_infoReceived ? std::string(kStatusRequest, sizeof kStatusRequest - 1) : std::string();
}

void Tribes2NetworkDlg::ResetQuery() {
  m_infoReplyRows.clear();
  m_statusReplyRows.clear();
}

void Tribes2NetworkDlg::OnDatagram(const char* bytes, int length) {
  if (length < 1) return;
  // Each reply is read as it comes, a repeated one too: it replaces what the
  // one before it gave.
  if (bytes[0] == 0x10 && ParseInfo(bytes, length)) {
    // The status request leaves at once after the first info reply only: a
    // repeated one (a server flooding them) leaves a missing status reply to
    // the idle second, or every datagram would send a request.
    if (!m_infoReceived) SendMissingNow(kSendPlayers);
    m_infoReceived = true;
  } else if (bytes[0] == 0x14 && ParsePlayers(bytes, length)) {
    m_playersReceived = m_rulesReceived = true;
  }
}

bool Tribes2NetworkDlg::ParseInfo(const char* bytes, int length) {
  rvnet::DatagramReader reader(bytes, length, 6);
  std::uint8_t versionLength = 0;
  // The version field is 4 to 12 bytes and starts with "VER": "VER5" gives digits "5" and version
  // 5.
  if (!reader.ReadByte(versionLength) || versionLength < 4 || versionLength > 12) return false;
  const int at = reader.Position();
  if (!reader.Skip(versionLength) || std::string_view(bytes + at, 3) != "VER") return false;
  const std::string_view digits(bytes + at + 3, versionLength - 3u);
  const int version = QFLeadingInt(digits);
  if (version != 3 && version != 5) return false;
  std::uint32_t netProtocol = 0, minimumProtocol = 0, build = 0;
  const auto read32 = [&reader](std::uint32_t& value) {
    std::int32_t raw = 0;
    if (!reader.ReadInt32(raw)) return false;
    value = static_cast<std::uint32_t>(raw);
    return true;
  };
  // Only version 5 carries the extra 32-bit net protocol before the minimum protocol and build.
  if (version == 5 && !read32(netProtocol)) return false;
  if (!read32(minimumProtocol) || !read32(build)) return false;
  reader.Skip(1);  // the name's length, which the text itself gives
  const std::string_view name = reader.ReadStringOrRest();

  std::vector<Row> rows = {{L"queryversion", Text(digits)}};
  if (version == 5) rows.emplace_back(L"net_protocol", std::to_wstring(netProtocol));
  rows.emplace_back(L"minimum_net_protocol", std::to_wstring(minimumProtocol));
  rows.emplace_back(L"build_version", std::to_wstring(build));
  m_infoReplyRows = std::move(rows);
  PublishRules();
  // Set only on success; ParsePlayers picks its flag bits by it.
  m_queryVersion = version;
  m_serverName = Text(name);
  return true;
}

bool Tribes2NetworkDlg::ParsePlayers(const char* bytes, int length) {
  rvnet::DatagramReader reader(bytes, length, 6);
  const auto gameType = ReadCounted(reader, bytes);
  const auto mission = ReadCounted(reader, bytes);
  const auto map = ReadCounted(reader, bytes);
  std::uint8_t flags = 0, players = 0, maxPlayers = 0, bots = 0;
  std::uint16_t cpu = 0;
  // Any field past the end returns false before anything is stored.
  if (!gameType || !mission || !map || !reader.ReadByte(flags) || !reader.ReadByte(players) ||
      !reader.ReadByte(maxPlayers) || !reader.ReadByte(bots) || !reader.ReadUInt16(cpu))
    return false;
  const auto info = ReadCounted(reader, bytes);
  std::uint16_t textLength = 0;
  if (!info || !reader.ReadUInt16(textLength)) return false;
  // A game type holding an unprintable byte rejects the whole reply.
  for (const char c : *gameType)
    if (!Printable(c)) return false;

  std::vector<Row> rows = {{L"game_rule", Text(*gameType)},
                           {L"mission", Text(*mission)},
                           {L"status", std::to_wstring(flags)}};
  // Version 3 puts tournament and no_aliases at 0x40 and 0x80, others at 0x08 and 0x10. Flags 0x21
  // give dedicated and teamdamage rows.
  const bool three = m_queryVersion == 3;
  const struct {
    std::uint8_t bit;
    const wchar_t* name;
  } kFlags[] = {{0x01, L"dedicated"},
                {0x02, L"password"},
                {0x04, L"linux"},
                {0x20, L"teamdamage"},
                {static_cast<std::uint8_t>(three ? 0x40 : 0x08), L"tournament"},
                {static_cast<std::uint8_t>(three ? 0x80 : 0x10), L"no_aliases"}};
  for (const auto& flag : kFlags)
    if (flags & flag.bit) rows.emplace_back(flag.name, L"1");
  rows.emplace_back(L"bot_count", std::to_wstring(bots));
  rows.emplace_back(L"cpu_speed", std::to_wstring(cpu));
  m_map = Text(*map);
  m_numPlayers = players;
  m_maxPlayers = maxPlayers;
  // When the info reply named the server "VER3", the info text becomes the name instead of a row.
  if (m_serverName == L"VER3")
    m_serverName = Text(*info);
  else
    rows.emplace_back(L"info", Text(*info));

  // The text block, cut to what the datagram holds.
  const int blockLength = std::min<int>(textLength, reader.Remaining());
  // Cleared before the block re-adds players, so a repeated status reply replaces the list.
  m_data->ResetData(kUsersTable);
  ParseTextBlock(std::string_view(bytes + reader.Position(), static_cast<std::size_t>(blockLength)), rows);
  m_statusReplyRows = std::move(rows);
  PublishRules();
  return true;
}

void Tribes2NetworkDlg::PublishRules() {
  m_data->ResetData(kPropertiesTable);
  // Status rows are added only when adding the info rows returns true.
  if (AddPropertyRows(m_infoReplyRows)) AddPropertyRows(m_statusReplyRows);
}

// Layout: a team-count line, one line per team holding a tab, a player-count line, then player
// entries.
void Tribes2NetworkDlg::ParseTextBlock(std::string_view block, std::vector<Row>& rows) {
  if (block.empty()) return;
  std::size_t pos = 0;
  const auto line = [&]() -> std::optional<std::string_view> {
    const std::size_t end = block.find('\n', pos);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view text = block.substr(pos, end - pos);
    pos = end + 1;
    return text;
  };
  // The teams line; without its LF the number is all there is.
  const std::size_t teamsEnd = block.find('\n');
  const int teams = QFLeadingInt(block.substr(0, teamsEnd));
  rows.emplace_back(L"numteams", std::to_wstring(teams));
  if (teamsEnd == std::string_view::npos) return;
  pos = teamsEnd + 1;
  // A team line without a tab and a later LF ends parsing, leaving only numteams.
  for (int t = 0; t < teams; ++t) {
    const std::size_t tab = block.find('\t', pos);
    const std::size_t end = tab == std::string_view::npos ? tab : block.find('\n', tab);
    if (end == std::string_view::npos) return;
    pos = end + 1;
  }
  const auto countLine = line();
  if (!countLine) return;
  const int count = QFLeadingInt(*countLine);

  const wchar_t* users = kUsersTable;
  // Each pass adds a row before checking, so a skipped or failed entry still leaves an empty row,
  // and i counts passes, not players.
  for (int i = 0; i < count && pos < block.size(); ++i) {
    m_data->AddRow(users);
    const std::size_t mark = block.find('\x11', pos);
    if (mark == std::string_view::npos || pos + 1 >= block.size()) return;
    // The type byte sits at pos+1, and the name runs from pos+2 to the 0x11 mark.
    const std::uint8_t type = static_cast<std::uint8_t>(block[pos + 1]);
    const wchar_t* typeText = TypeText(type);
    if (!typeText) {
      // No player here: the next line starts at this byte.
      pos += 1;
      continue;
    }
    m_data->SetData(users, 3, i, typeText);
    // The min guards a mark found before pos+2.
    const std::size_t nameStart = std::min(pos + 2, mark);
    std::string name;
    for (const char c : block.substr(nameStart, mark - nameStart))
      if (Printable(c)) name += c;
    m_data->SetData(users, 0, i,
                    mark - nameStart >= kMaxText ? std::wstring(L"Error: Player name is too long.") : Text(name));
    // The team starts two bytes past the mark and ends at the next tab.
    const std::size_t teamStart = mark + 2;
    const std::size_t tab = teamStart <= block.size() ? block.find('\t', teamStart) : std::string_view::npos;
    if (tab == std::string_view::npos) return;
    m_data->SetData(users, 1, i,
                    tab - teamStart >= kMaxText ? std::wstring(L"Error: Team name is too long.")
                                                : Text(block.substr(teamStart, tab - teamStart)));
    const std::size_t lf = block.find('\n', tab + 1);
    const std::size_t scoreEnd = lf == std::string_view::npos ? block.size() : lf;
    // The score runs from after the tab to the LF or the block end, cut to kMaxText.
    m_data->SetData(users, 2, i, Text(block.substr(tab + 1, std::min(scoreEnd - tab - 1, kMaxText))));
    // At the block end pos passes size, which ends the loop.
    pos = scoreEnd + 1;
  }
}

}  // namespace tribes
