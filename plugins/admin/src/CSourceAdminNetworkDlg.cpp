/*
 * Runs a Source-style remote-console command over TCP. It connects, sends an authentication packet
 * holding the password and, once the server answers it, sends the command and collects the
 * response packets. Each packet is a little-endian size, request id and type followed by a
 * NUL-terminated body and one more NUL. BuildPacket writes this form, and Receive parses it,
 * keeping any partial packet in m_stream until the rest arrives. m_state moves from connecting
 * through authenticating to command sent and finished, and OnPacket uses it to tell authentication
 * answers from reply text. Timers bound each step, and OnTimerTick reports the reply, success or a
 * time-out.
 */
#include "admin/CSourceAdminNetworkDlg.h"

#include "admin/IRCONNetworkDelegate.h"
#include "win/text.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Bytes read per recv call; larger packets are assembled across reads in m_stream.
constexpr int kReceiveSize = 4112;

// Writes the value least significant byte first: 0x01020304 becomes 04 03 02 01.
void PutInt32(std::string& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

std::int32_t GetInt32(const char* bytes) {
  std::uint32_t u = 0;
  // Reads four bytes back in the same little-endian order, starting from the last byte.
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes[i]);
  return static_cast<std::int32_t>(u);
}

}  // namespace

CSourceAdminNetworkDlg::CSourceAdminNetworkDlg(IRCONNetworkDelegate* delegate, StringBuffer* console)
    : RCONConnection(delegate, console, kSocketMessage) {}

std::string CSourceAdminNetworkDlg::BuildPacket(std::int32_t requestId, std::int32_t type, const std::string& body) {
  std::string packet;
  // The size field counts everything after itself: the id, the type, the body and two NULs. An
  // empty body therefore gives exactly kEmptySize, and a body "abc" gives 3 + kEmptySize.
  PutInt32(packet, static_cast<std::int32_t>(body.size()) + kEmptySize);
  PutInt32(packet, requestId);
  PutInt32(packet, type);
  packet += body;
  packet.push_back('\0');
  packet.push_back('\0');
  return packet;
}

int CSourceAdminNetworkDlg::SendCommand(const std::wstring& command, const std::wstring& password) {
  m_delegate->EmptyCallback();
  return RCONConnection::SendCommand(command, password);
}

int CSourceAdminNetworkDlg::Begin(const std::wstring& password) {
  m_password = win::WideToAnsi(password);
  m_state = kConnecting;
  m_gotReply = false;
  m_authPackets = 0;
  m_stream.clear();
  m_replyText.clear();
  // A TCP socket with connect, read and close notices, which OnSocketNotice dispatches.
  m_socket = win::socket(AF_INET, SOCK_STREAM, 0);
  if (m_socket == win::INVALID_SOCKET ||
      win::WSAAsyncSelect(m_socket, GetWindow(), kSocketMessage, win::FD_READ | win::FD_CONNECT | win::FD_CLOSE) != 0)
    return Fail();
  std::wstring address;
  if (!ReadServerSettings(address, m_port, m_timeout)) {
    // Sets the error so Fail reports host-not-found.
    win::WSASetLastError(win::WSAHOST_NOT_FOUND);
    return Fail();
  }
  m_timeout = std::clamp(m_timeout, 0, 3600);
  if (!CheckPort(m_port)) return 0;
  unsigned long ip = 0;
  if (LookUp(address, ip)) return Connect(ip);
  StartTimer(m_timeout * 1000);  // bounds the look-up
  return 1;
}

void CSourceAdminNetworkDlg::OnAddressResolved(unsigned long address) { Connect(address); }

int CSourceAdminNetworkDlg::Connect(unsigned long address) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(m_port));
  to.sin_addr.s_addr = static_cast<std::uint32_t>(address);
  // On this non-blocking socket, WSAEWOULDBLOCK means the connect is under way; FD_CONNECT later
  // leads to SendAuth.
  if (win::connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 &&
      win::WSAGetLastError() != win::WSAEWOULDBLOCK)
    return Fail();
  StartTimer(m_timeout * 1000);
  return 1;
}

// Every handler arms the timer as its step needs; a notice that outlived
// its data changes nothing but the quiet period.
void CSourceAdminNetworkDlg::OnSocketNotice(win::LPARAM lParam) {
  if (const int error = win::WSAGETSELECTERROR(lParam)) {
    if (error == win::WSAECONNREFUSED)
      Report(L"The attempt to connect was rejected.");
    else
      ReportWinsockError(error);
    Close();
    return;
  }
  switch (win::WSAGETSELECTEVENT(lParam)) {
    case win::FD_CONNECT:
      SendAuth();
      break;
    case win::FD_READ:
      Receive();
      break;
    case win::FD_CLOSE:
      // What the server said before it closed is shown first.
      if (m_state == kCommandSent) ReportText(m_replyText, true);
      Report(L"Socket closed.");
      Close();
      break;
    default:
      break;
  }
  // Once any reply has arrived, each notice that leaves the exchange running re-arms the quiet
  // period. IsBusy skips this after a handler has closed.
  if (IsBusy() && m_gotReply) StartQuietPeriod(kQuietMs);
}

bool CSourceAdminNetworkDlg::SendPacket(std::int32_t type, const std::string& body) {
  const std::string packet = BuildPacket(m_requestId, type, body);
  std::size_t sent = 0;
  // send may take only part of the packet, so it is called until every byte has gone; any failure
  // reports and closes.
  while (sent < packet.size()) {
    const int n = win::send(m_socket, packet.data() + sent, static_cast<int>(packet.size() - sent), 0);
    if (n <= 0) {
      Fail();
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void CSourceAdminNetworkDlg::SendAuth() {
  m_state = kAuthenticating;
  m_authPackets = 0;
  // The id stays in 0 to 2^30 - 1, so it never equals the -1 that marks a wrong password.
  m_requestId = static_cast<std::int32_t>(std::rand() % 1073741824);
  if (SendPacket(kAuthType, m_password)) StartTimer(m_timeout * 1000);
}

void CSourceAdminNetworkDlg::SendExec() {
  m_state = kCommandSent;
  // The command reuses the authentication's request id. Each reply packet then re-arms the short
  // kPacketWaitMs wait.
  if (SendPacket(kExecType, win::WideToAnsi(m_command))) StartTimer(kPacketWaitMs);
}

bool CSourceAdminNetworkDlg::Receive() {
  char buffer[kReceiveSize];
  const int n = win::recv(m_socket, buffer, kReceiveSize, 0);
  if (n < 0) {
    // A read of 0 bytes appends nothing, and the close arrives as FD_CLOSE.
    if (win::WSAGetLastError() == win::WSAEWOULDBLOCK) return true;  // a notice that outlived its data
    Fail();
    return false;
  }
  m_stream.append(buffer, static_cast<std::size_t>(n));
  // Whole packets only: size + 4 bytes each; the rest waits for more.
  std::size_t at = 0;
  while (m_stream.size() - at >= 4) {
    const std::int32_t size = GetInt32(m_stream.data() + at);
    // A size outside kEmptySize - 2 to kMaxPacketSize ends the exchange at once, rather than
    // waiting for bytes that may never form a packet.
    if (size < kEmptySize - 2 || size > kMaxPacketSize) {
      Report(L"The server's reply is not a remote-console packet.");
      Close();
      return false;
    }
    // An incomplete packet stays in m_stream for the next read.
    if (m_stream.size() - at < static_cast<std::size_t>(size) + 4) break;
    const char* packet = m_stream.data() + at + 4;
    // The body follows the id and type; its text stops at the first NUL, or after the size - 8
    // bytes it holds.
    const std::size_t bodyLength = static_cast<std::size_t>(size) - 8;
    const char* body = packet + 8;
    const std::string text(body, strnlen(body, bodyLength));
    // The offset advances first. If OnPacket ends the exchange, the loop stops without erasing,
    // since the stream is no longer used.
    at += static_cast<std::size_t>(size) + 4;
    if (!OnPacket(GetInt32(packet), GetInt32(packet + 4), text, size)) return false;
  }
  // Drops the consumed packets, so a partial one moves to the front.
  m_stream.erase(0, at);
  return true;
}

bool CSourceAdminNetworkDlg::OnPacket(std::int32_t requestId, std::int32_t type, const std::string& body,
                                      std::int32_t size) {
  if (m_state == kAuthenticating) {
    m_gotReply = true;
    ++m_authPackets;
    // The answer to the authentication carries id -1 when the password is
    // wrong; servers that send only that answer are caught on the first.
    if (requestId == -1) {
      Report(L"Bad RCON Password.");
      Close();
      return false;
    }
    // Some servers send the auth answer alone, without the empty response
    // before it.
    if (type == kAuthResponseType || m_authPackets >= 2) {
      SendExec();
      // If SendExec failed and closed the exchange, parsing stops here.
      return IsBusy();
    }
    // A first packet with a body is shown before waiting for the real answer.
    if (size != kEmptySize) ReportText(body, true);
    StartTimer(kPacketWaitMs);
    return true;
  }
  if (m_state == kCommandSent) {
    m_replyText += body;
    if (m_replyText.size() >= kMaxReplyBytes) {
      // A server that keeps sending: what came so far is the reply.
      ReportText(m_replyText, true);
      Close();
      // Set after Close, so any later tick or notice sees a finished exchange.
      m_state = kFinished;
      return false;
    }
    StartTimer(kPacketWaitMs);
  }
  return true;
}

void CSourceAdminNetworkDlg::OnTimerTick() {
  // A command that never went out (authentication unanswered) is no success.
  if (!m_gotReply || m_state != kCommandSent)
    Report(L"Timeout");
  else if (!m_replyText.empty())
    ReportText(m_replyText, true);
  else
    Report(L"Request sent successfully.");
  Close();
  m_state = kFinished;
}
