#include "netquake/NetQuakeNetworkDlg.h"

#include "RVHostApi/IRVServerData.h"
#include "RVServices/RVError.h"
#include "rvnet/DatagramReader.h"
#include "win/text.h"

#include <climits>
#include <cstdint>
#include <cstdio>

namespace netquake {

namespace {

constexpr const wchar_t* kColors[16] = {L"White",     L"Brown",    L"Lavender", L"Khaki",  L"Red",   L"Lt Brown",
                                        L"Peach",     L"Lt Peach", L"Purple",   L"Dk Purple", L"Tan", L"Green",
                                        L"Yellow",    L"Blue",     L"Blue",     L"Blue"};

std::string Packet(std::uint8_t opcode, std::string_view body) {
  const std::size_t length = body.size() + 5;
  std::string out;
  out += '\x80';
  out += '\0';
  out += static_cast<char>((length >> 8) & 0xFF);
  out += static_cast<char>(length & 0xFF);
  out += static_cast<char>(opcode);
  out += body;
  return out;
}

// A server may send a bad packet as fast as it can: each cause is one entry a
// query (the query's report scope counts the repeats).
void Report(const wchar_t* cause, const std::wstring& text) {
  RVError::GetInstance()->SetError(L"Quake Packet Error", text.c_str(), cause);
}

}  // namespace

int NetQuakeNetworkDlg::SetTimeout(int seconds) {
  return CNetworkDlg::SetTimeout(seconds > INT_MAX / 2 ? INT_MAX : seconds * 2);
}

std::string NetQuakeNetworkDlg::GetInfoRequest() { return Packet(0x02, std::string_view("QUAKE\0\x03", 7)); }

std::string NetQuakeNetworkDlg::GetPlayersRequest() {
  if (!m_infoReceived || m_playersTaken >= m_numPlayers) return {};
  return Packet(0x03, std::string(1, static_cast<char>(m_playersTaken & 0xFF)));
}

std::string NetQuakeNetworkDlg::GetRulesRequest() {
  if (!m_infoReceived || m_rulesReceived) return {};
  // A name too long for one packet cannot have come in one.
  return Packet(0x04, m_lastRule + '\0');
}

void NetQuakeNetworkDlg::ResetQuery() {
  m_playersTaken = 0;
  m_rulesTaken = 0;
  m_lastRule.clear();
  m_ruleNames.clear();
}

void NetQuakeNetworkDlg::OnDatagram(const char* bytes, int length) {
  if (!bytes || length < 5) return;
  const int field = (static_cast<std::uint8_t>(bytes[2]) << 8) | static_cast<std::uint8_t>(bytes[3]);
  if (static_cast<std::uint8_t>(bytes[0]) != 0x80 || bytes[1] != 0) return;
  if (field != length) {
    Report(L"length", L"Ignoring bogus packet; length " + std::to_wstring(field) + L" != " + std::to_wstring(length));
    return;
  }
  const std::uint8_t opcode = static_cast<std::uint8_t>(bytes[4]);
  bool ok = true;
  switch (opcode) {
    case 0x83:
      ok = ParseServerInfo(bytes + 5, length - 5);
      break;
    case 0x84:
      ok = ParsePlayerInfo(bytes + 5, length - 5);
      break;
    case 0x85:
      ok = ParseRuleInfo(bytes + 5, length - 5);
      break;
    default:
      return;
  }
  if (!ok) {
    wchar_t text[40];
    std::swprintf(text, 40, L"Error on packet opcode %x", opcode);
    Report(text, text);
  }
}

void NetQuakeNetworkDlg::UpdatePlayersDone() { m_playersReceived = m_playersTaken >= m_numPlayers; }

bool NetQuakeNetworkDlg::ParseServerInfo(const char* body, int length) {
  if (m_infoReceived) return true;
  rvnet::DatagramReader reader(body, length);
  std::string_view address, name, map;
  std::uint8_t players = 0, maxPlayers = 0, protocol = 0;
  if (!reader.ReadString(address) || !reader.ReadString(name) || !reader.ReadString(map) ||
      !reader.ReadByte(players) || !reader.ReadByte(maxPlayers) || !reader.ReadByte(protocol))
    return false;
  AddPropertyRows({{L"Address", win::AnsiToWide(address)}, {L"Protocol Version", std::to_wstring(protocol)}});
  m_infoRows += 2;
  m_serverName = win::AnsiToWide(name);
  m_map = win::AnsiToWide(map);
  m_numPlayers = players;
  m_maxPlayers = maxPlayers;
  m_infoReceived = true;
  UpdatePlayersDone();
  // The first rule and player 0 leave at once; after that each chain asks
  // for its next item as its reply comes.
  SendMissingNow(kSendPlayers | kSendRules);
  return true;
}

bool NetQuakeNetworkDlg::ParsePlayerInfo(const char* body, int length) {
  rvnet::DatagramReader reader(body, length);
  std::uint8_t number = 0;
  if (!reader.ReadByte(number)) return false;
  // Only the next player in order: late duplicates fall out here.
  if (!m_infoReceived || number != m_data->GetWorkingNumRows(kUsersTable)) return true;
  std::string_view name, address;
  std::int32_t colors = 0, frags = 0, time = 0;
  if (!reader.ReadString(name) || !reader.ReadInt32(colors) || !reader.ReadInt32(frags) ||
      !reader.ReadInt32(time) || !reader.ReadString(address))
    return false;
  const bool added = AddTableRow(kUsersTable, {win::AnsiToWide(name), std::to_wstring(frags), FormatPlayerTime(time),
                                               win::AnsiToWide(address), GetColorName((colors >> 4) & 15),
                                               GetColorName(colors & 15)});
  ++m_playersTaken;
  UpdatePlayersDone();
  // A full table ends the chain: no row could take the next player.
  if (!added) m_playersReceived = true;
  // Only the next player: the rule chain asks for itself.
  SendMissingNow(kSendPlayers);
  return true;
}

bool NetQuakeNetworkDlg::ParseRuleInfo(const char* body, int length) {
  if (!m_infoReceived || m_rulesReceived) return true;
  if (length <= 0) {
    m_rulesReceived = true;
    return true;
  }
  rvnet::DatagramReader reader(body, length);
  std::string_view name, value;
  if (!reader.ReadString(name) || !reader.ReadString(value)) return false;
  // A rule taken before in this query: a late answer to a repeated request.
  if (!m_ruleNames.emplace(name).second) return true;
  // A full table ends the chain, so a server that keeps offering rules
  // cannot grow the query without end.
  if (!AddPropertyRows({{win::AnsiToWide(name), win::AnsiToWide(value)}})) {
    m_rulesReceived = true;
    return true;
  }
  m_lastRule = std::string(name);
  ++m_rulesTaken;
  SendMissingNow(kSendRules);
  return true;
}

const wchar_t* NetQuakeNetworkDlg::GetColorName(int number) { return kColors[number & 15]; }

}  // namespace netquake
