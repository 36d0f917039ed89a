/*
 * Parses one info datagram that starts with kHeader: a fixed run of counted strings and bytes
 * about the server, its team list, then player entries until the datagram ends. Every header read
 * feeds ok, so a short datagram is noticed only after the whole header, and then nothing is
 * stored. Success sets all three received flags, so later datagrams are ignored.
 */
#include "tribes/TribesNetworkDlg.h"

#include "RVHostApi/IRVServerData.h"
#include "RVServices/QFNumber.h"
#include "rvnet/DatagramReader.h"
#include "win/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tribes {

namespace {

constexpr char kHeader[] = "c**b";
// A team count of this value rejects the reply; a player's team of this value shows as
// kUnknownTeam.
constexpr std::uint8_t kNoTeam = 255;
constexpr std::size_t kScoreStart = 8;

// One length byte and that many characters, fewer when a NUL comes first.
// Empty when the datagram is too short for it.
std::optional<std::string_view> ReadCountedText(rvnet::DatagramReader& reader, const char* bytes) {
  std::uint8_t length = 0;
  if (!reader.ReadByte(length)) return std::nullopt;
  const int start = reader.Position();
  if (!reader.Skip(length)) return std::nullopt;
  std::string_view text(bytes + start, length);
  // find gives npos without a NUL, and min then keeps the whole text.
  return text.substr(0, std::min(text.size(), text.find('\0')));
}

std::uint16_t ReadLittle16(rvnet::DatagramReader& reader, bool& ok) {
  std::uint16_t value = 0;
  // Once ok is false no read is tried and 0 comes back.
  ok = ok && reader.ReadUInt16(value);
  return value;
}

// The decimal number from the ninth character up to the first TAB after
// it, read as atoi reads it (blanks before it, a sign, saturated); empty
// without that TAB or without a digit.
std::wstring ScoreOf(std::string_view text) {
  // "abcdefgh12\tx" gives "12"; "abcdefgh\t" has no digit and gives empty.
  if (text.size() <= kScoreStart) return {};
  const std::size_t tab = text.find('\t', kScoreStart);
  if (tab == std::string_view::npos) return {};
  bool digits = false;
  const int score = QFLeadingInt(text.substr(kScoreStart, tab - kScoreStart), &digits);
  return digits ? std::to_wstring(score) : std::wstring();
}

}  // namespace

void TribesNetworkDlg::OnDatagram(const char* bytes, int length) {
  // Needs at least 5 bytes and the four header bytes.
  if (m_infoReceived || length < 5 || std::memcmp(bytes, kHeader, 4) != 0) return;
  if (ParseInfo(bytes, length)) m_infoReceived = m_playersReceived = m_rulesReceived = true;
}

bool TribesNetworkDlg::ParseInfo(const char* bytes, int length) {
  rvnet::DatagramReader reader(bytes, length, 4);
  bool ok = true;
  const auto counted = [&]() -> std::string_view {
    const auto text = ReadCountedText(reader, bytes);
    ok = ok && text.has_value();
    return text.value_or(std::string_view());
  };
  const auto byte = [&]() -> std::uint8_t {
    std::uint8_t value = 0;
    ok = ok && reader.ReadByte(value);
    return value;
  };
  const std::string_view gameName = counted();
  const std::string_view version = counted();
  const std::string_view serverName = counted();
  const std::uint8_t dedicated = byte();
  const std::uint8_t password = byte();
  const std::uint8_t players = byte();
  const std::uint8_t maxPlayers = byte();
  const std::uint16_t cpu = ReadLittle16(reader, ok);
  const std::string_view mods = counted();
  const std::string_view game = counted();
  const std::string_view map = counted();
  // Unnamed counted strings are read only to keep the position.
  counted();
  const std::uint8_t teamCount = byte();
  counted();
  counted();
  std::vector<std::string_view> teams;
  // Fewer than two teams means one name and one byte, even for a count of 0. Otherwise each team
  // is a name and a score.
  if (teamCount < 2) {
    teams.push_back(counted());
    byte();
  } else {
    for (int i = 0; ok && i < teamCount; ++i) {
      teams.push_back(counted());
      counted();  // the score, which the rules have no place for
    }
  }
  if (!ok || teamCount == kNoTeam) return false;

  std::vector<Row> rows = {{L"gamename", win::AnsiToWide(gameName)},
                           {L"version", win::AnsiToWide(version)},
                           {L"dedicated", dedicated ? L"1" : L"0"},
                           {L"needpass", password ? L"1" : L"0"},
                           {L"cpu", std::to_wstring(cpu)},
                           {L"mods", win::AnsiToWide(mods)},
                           {L"game", win::AnsiToWide(game)},
                           {L"numteams", std::to_wstring(teamCount)}};
  std::vector<std::wstring> teamNames;
  for (std::size_t i = 0; i < teams.size(); ++i) {
    teamNames.push_back(win::AnsiToWide(teams[i]));
    // Labels count from 1: "Team 1", "Team 2".
    rows.emplace_back(L"Team " + std::to_wstring(i + 1), teamNames.back());
  }
  AddPropertyRows(rows);
  m_serverName = win::AnsiToWide(serverName);
  m_map = win::AnsiToWide(map);
  m_numPlayers = players;
  m_maxPlayers = maxPlayers;

  // Players while an entry starts inside the datagram.
  while (!reader.AtEnd()) {
    std::uint8_t ping = 0, loss = 0, team = 0;
    if (!reader.ReadByte(ping) || !reader.ReadByte(loss) || !reader.ReadByte(team)) break;
    const auto name = ReadCountedText(reader, bytes);
    if (!name) break;
    const auto score = ReadCountedText(reader, bytes);
    const int row = m_data->GetWorkingNumRows(kUsersTable);
    m_data->AddRow(kUsersTable);
    m_data->SetData(kUsersTable, 0, row, win::AnsiToWide(*name));
    m_data->SetData(kUsersTable, 1, row, score ? ScoreOf(*score) : std::wstring());
    m_data->SetData(kUsersTable, 2, row,
                    team == kNoTeam ? std::wstring(kUnknownTeam)
                                    : (team < teamNames.size() ? teamNames[team] : std::wstring()));
    // Shown as four times the byte: 25 gives 100.
    m_data->SetData(kUsersTable, 3, row, std::to_wstring(ping * 4));
    m_data->SetData(kUsersTable, 4, row, std::to_wstring(loss));
    if (!score) break;
  }
  return true;
}

}  // namespace tribes
