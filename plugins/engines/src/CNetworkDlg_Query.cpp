// One query: socket, requests, the wait in one-second ticks, the outcome.
#include "halflife/CNetworkDlg.h"

#include "RVHostApi/IRVServerData.h"
#include "RVServices/QFNetUtil.h"
#include "RVServices/RVReportScope.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>

namespace halflife {

namespace {

using Clock = std::chrono::steady_clock;
constexpr long long kTickMs = 1000;
// Past the time limit, how long the datagrams pending then are still taken.
constexpr long long kDrainMs = 100;

}  // namespace

int CNetworkDlg::Query() {
  // A server may make a report of every datagram: each cause goes once, at the query's end.
  RVReportScope reports;
  ResetQuery();
  m_bytesReceived = 0;
  m_requestLength = 0;
  m_numPlayers = 0;
  m_maxPlayers = 0;
  m_playersReceived = m_rulesReceived = m_infoReceived = false;
  m_infoRows = 0;
  m_serverName.clear();
  m_map.clear();
  m_lastError = 0;
  m_sendNow = 0;
  m_splits.Clear();
  const Outcome outcome = Exchange();
  WriteOutcome(outcome);
  if (!(m_keepSocket && outcome == Outcome::Success && m_peer.Keep())) CloseSocket();
  EmptyHook();
  return 1;
}

CNetworkDlg::Outcome CNetworkDlg::Failed() {
  m_lastError = win::WSAGetLastError();
  return Outcome::Failure;
}

CNetworkDlg::Outcome CNetworkDlg::Exchange() {
  if (!m_winsockStarted) {
    win::WSASetLastError(win::WSANOTINITIALISED);
    return Failed();
  }
  const bool kept = m_socket != win::INVALID_SOCKET;
  if (!kept) m_socket = win::socket(AF_INET, SOCK_DGRAM, 0);
  if (m_socket == win::INVALID_SOCKET) return Failed();
  unsigned long address = 0;
  if (QFNetUtil::getServerFromString(m_address.c_str(), address) != RV_OK) {
    win::WSASetLastError(win::WSAHOST_NOT_FOUND);
    return Failed();
  }
  if (!kept || !m_peer.Reuse(m_socket, address, m_port)) {
    if (kept) {
      CloseSocket();
      m_socket = win::socket(AF_INET, SOCK_DGRAM, 0);
      if (m_socket == win::INVALID_SOCKET) return Failed();
    }
    if (!Connect(address)) return Failed();
  }
  return Begin();
}

bool CNetworkDlg::Connect(unsigned long address) {
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_addr.s_addr = static_cast<in_addr_t>(address);
  server.sin_port = htons(m_port);
  if (win::connect(m_socket, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) return false;
  m_peer.Connected(address, m_port);
  return true;
}

CNetworkDlg::Outcome CNetworkDlg::Begin() {
  m_data->ResetData(kUsersTable);
  m_data->ResetData(kPropertiesTable);
  if (!SendRequests()) return Failed();
  GetTime(m_queryStart);
  return WaitForReplies();
}

// Waits in ticks of one second; an idle tick re-sends what is missing. After
// the time limit the loop takes the datagrams still pending, for at most
// kDrainMs, so that a server that keeps sending cannot hold the query past
// its time-out. A time-out of 0 waits for its first idle tick (one second),
// never past one tick.
CNetworkDlg::Outcome CNetworkDlg::WaitForReplies() {
  const long long limitMs = std::max(m_timeout, 0) * 1000LL;
  const long long endMs = limitMs + kTickMs;
  int ticksLeft = m_timeout;
  for (;;) {
    QueryTime now;
    GetTime(now);
    const long long elapsed = ElapsedMs(now, m_queryStart);
    if (elapsed >= endMs) break;
    Wait result = Wait::Idle;
    if (limitMs - elapsed > 0 || (m_timeout <= 0 && ticksLeft == m_timeout)) {
      const long long waitMs = std::min(kTickMs, endMs - elapsed);
      result = WaitReadable(waitMs);
      if (result == Wait::Idle) {
        if (waitMs < kTickMs) break;  // cut short by the end, not an idle second
        --ticksLeft;
        if (!SendRequests()) return Failed();
      }
    } else {
      if (elapsed >= limitMs + kDrainMs) break;
      ticksLeft = 0;
      result = WaitReadable(0);
    }
    if (result == Wait::Failed) return Failed();
    if (result == Wait::Readable && !ReceiveDatagram()) return Failed();
    if (IsComplete()) return Outcome::Success;
    if (result != Wait::Readable && ticksLeft == 0) break;
  }
  return IsEnough() ? Outcome::Success : Outcome::Timeout;
}

CNetworkDlg::Wait CNetworkDlg::WaitReadable(long long ms) {
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    // An error pending on the socket (a refused port) wakes it too; the
    // receive then reports it.
    pollfd entry{m_socket, POLLIN, 0};
    const long long left = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count());
    const int ready = win::poll(&entry, 1, static_cast<int>(left));
    if (ready > 0) return Wait::Readable;
    if (ready == 0) return Wait::Idle;
    if (errno != EINTR) {
      win::WSASetLastErrorFromErrno(win::SocketKind::Datagram);
      return Wait::Failed;
    }
  }
}

bool CNetworkDlg::SendRequests(unsigned kinds) {
  m_bytesSent = 0;
  // The challenge requests of Source leave before the info request; a
  // protocol whose one reply carries everything has no other request.
  const auto send = [this](const std::string& request) { return request.empty() || SendRequest(request); };
  if ((kinds & kSendRules) && !m_rulesReceived && !send(GetRulesRequest())) return false;
  if ((kinds & kSendPlayers) && !m_playersReceived && !send(GetPlayersRequest())) return false;
  if ((kinds & kSendInfo) && !m_infoReceived && !send(GetInfoRequest())) return false;
  return true;
}

bool CNetworkDlg::SendRequest(const std::string& request) {
  m_requestLength = static_cast<int>(std::min<std::size_t>(request.size(), kBufferSize));
  std::memcpy(m_requestBuffer, request.data(), static_cast<std::size_t>(m_requestLength));
  m_bytesSent = 0;
  while (m_bytesSent < m_requestLength) {
    const int sent =
        win::send(m_socket, m_requestBuffer + m_bytesSent, m_requestLength - m_bytesSent, 0);
    if (sent == win::SOCKET_ERROR) return false;
    if (sent == 0) {
      win::WSASetLastError(win::WSAENOBUFS);
      return false;
    }
    m_bytesSent += sent;
  }
  return true;
}

bool CNetworkDlg::ReceiveDatagram() {
  const int got = win::recv(m_socket, m_receiveBuffer.get(), kDatagramSize, MSG_DONTWAIT);
  if (got == win::SOCKET_ERROR) {
    // Readable but nothing to take (a datagram dropped after the wait, say
    // for its checksum): nothing is wrong.
    return win::WSAGetLastError() == win::WSAEWOULDBLOCK;
  }
  m_bytesReceived += got;
  if (SplitReplies::IsPiece(m_receiveBuffer.get(), got)) {
    std::string whole;
    if (m_splits.Add(GetSplitForm(), m_receiveBuffer.get(), got, whole))
      OnDatagram(whole.data(), static_cast<int>(whole.size()));
  } else {
    OnDatagram(m_receiveBuffer.get(), got);
  }
  if (!m_sendNow) return true;
  const unsigned kinds = m_sendNow;
  m_sendNow = 0;
  return SendRequests(kinds);
}

void CNetworkDlg::WriteOutcome(Outcome outcome) {
  if (outcome == Outcome::Success) {
    const std::wstring text = win::IntToWide(m_numPlayers) + L"/" + win::IntToWide(m_maxPlayers) +
                              L" players on " + m_serverName;
    m_data->SetStatusText(text);
    m_data->SetServerName(m_serverName);
    m_data->SetAuxStatus(m_map);
    m_data->SetMaxUsers(m_maxPlayers);
    m_data->SetNumUsers(m_numPlayers);
    m_data->SetState(m_numPlayers);
    m_data->SetTipText(text);
    return;
  }
  std::wstring status = L"Timeout";
  std::wstring name = L"Timeout";
  if (outcome == Outcome::Failure) {
    QFNetUtil::getStringFromWinsockError(m_lastError, status);
    name = L"Failed to Communicate";
  }
  m_data->ResetData(kUsersTable);
  m_data->ResetData(kPropertiesTable);
  m_data->SetStatusText(status);
  const bool keepName = outcome == Outcome::Timeout && KeepsNameOnTimeout();
  if (!keepName) m_data->SetServerName(name);
  m_data->SetAuxStatus(L"");
  m_data->SetMaxUsers(0);
  m_data->SetNumUsers(0);
  m_data->SetStateDown();
  if (!keepName) m_data->SetTipText(name);
}

void CNetworkDlg::CloseSocket() {
  m_peer.Forget();
  if (m_socket == win::INVALID_SOCKET) return;
  win::closesocket(m_socket);
  m_socket = win::INVALID_SOCKET;
}

}  // namespace halflife
