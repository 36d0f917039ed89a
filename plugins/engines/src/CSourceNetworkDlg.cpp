#include "halflife/CSourceNetworkDlg.h"

#include "halflife/ReplyReader.h"
#include "win/text.h"

#include <cstring>

namespace halflife {

namespace {

constexpr char kInfoText[] = "TSource Engine Query";

const wchar_t* ServerTypeText(std::uint8_t letter) {
  return letter == 'l' ? L"Listen" : letter == 'd' ? L"Dedicated" : L"Unknown";
}

const wchar_t* SystemText(std::uint8_t letter) {
  return letter == 'l' ? L"Linux" : letter == 'w' ? L"Windows" : L"Unknown";
}

}  // namespace

void CSourceNetworkDlg::ResetQuery() {
  m_challenge.fill('\xFF');
  m_challengeKnown = false;
  m_challengeAsks = 0;
  m_challengeReplies = 0;
}

void CSourceNetworkDlg::OnDatagram(const char* bytes, int length) {
  if (length < 5 || std::memcmp(bytes, kHeader, 4) != 0) return;
  const char type = bytes[4];
  if (type == 'A') {
    // The first challenge of the query holds; a short one is no challenge.
    // The players and rules requests go again with it at once, not after an
    // idle second. The info request goes again only when the server
    // answered it with a challenge too: more challenges came than players
    // and rules requests went without one. A server that answers info
    // without a challenge never sees it.
    if (length < 9) return;
    ++m_challengeReplies;
    if (!m_challengeKnown) {
      std::memcpy(m_challenge.data(), bytes + 5, m_challenge.size());
      m_challengeKnown = true;
      SendMissingNow(kSendPlayers | kSendRules);
    }
    if (m_challengeReplies > m_challengeAsks) SendMissingNow(kSendInfo);
    return;
  }
  if (!m_challengeKnown) return;
  if (type == 'I' && !m_infoReceived && ParseInfo(bytes, length)) m_infoReceived = true;
  if (type == 'D' && !m_playersReceived && ParsePlayers(bytes, length)) m_playersReceived = true;
  if (type == 'E' && !m_rulesReceived && ParseRules(bytes, length)) m_rulesReceived = true;
}

// Header, 'I' and the protocol version, then four strings and the fixed
// fields; a reply shorter than its fields is rejected whole. The info reply's
// player count only fills its row: the players reply gives the number.
bool CSourceNetworkDlg::ParseInfo(const char* bytes, int length) {
  ReplyReader reader(bytes, length, 6);
  std::string_view name, map, directory, description;
  std::int16_t appId = 0;
  std::uint8_t players = 0, maxPlayers = 0, bots = 0, serverType = 0, system = 0, password = 0,
               secure = 0;
  if (length < 6 || !reader.ReadString(name) || !reader.ReadString(map) ||
      !reader.ReadString(directory) || !reader.ReadString(description) ||
      !reader.ReadInt16(appId) || !reader.ReadByte(players) || !reader.ReadByte(maxPlayers) ||
      !reader.ReadByte(bots) || !reader.ReadByte(serverType) || !reader.ReadByte(system) ||
      !reader.ReadByte(password) || !reader.ReadByte(secure))
    return false;
  m_serverName = Wide(name);
  m_map = Wide(map);
  m_maxPlayers = maxPlayers;
  const std::vector<Row> rows{{kGameDirRow, Wide(directory)},
                              {L"Game Type", Wide(description)},
                              {L"App ID (Steam #)", win::IntToWide(appId)},
                              {L"Players", win::IntToWide(players)},
                              {L"Max Players", win::IntToWide(maxPlayers)},
                              {L"Bot Players", win::IntToWide(bots)},
                              {L"Server Type", ServerTypeText(serverType)},
                              {L"Operating System", SystemText(system)},
                              {L"Password", win::IntToWide(password)},
                              {L"Secure", win::IntToWide(secure)}};
  AddPropertyRows(rows);
  m_infoRows += static_cast<int>(rows.size());
  return true;
}

std::string CSourceNetworkDlg::GetInfoRequest() {
  std::string request = std::string(kHeader) + kInfoText;
  if (m_challengeKnown) {
    request.push_back('\0');
    request.append(m_challenge.data(), m_challenge.size());
  }
  return request;
}

std::string CSourceNetworkDlg::ChallengeRequest(char type) const {
  std::string request(kHeader);
  request.push_back(type);
  request.append(m_challenge.data(), m_challenge.size());  // whole, NUL bytes too
  return request;
}

// Each request is built to be sent at once.
std::string CSourceNetworkDlg::GetPlayersRequest() {
  if (!m_challengeKnown) ++m_challengeAsks;
  return ChallengeRequest('U');
}

std::string CSourceNetworkDlg::GetRulesRequest() {
  if (!m_challengeKnown) ++m_challengeAsks;
  return ChallengeRequest('V');
}

}  // namespace halflife
