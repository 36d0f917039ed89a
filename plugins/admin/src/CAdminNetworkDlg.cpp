/*
 * Runs a remote-console command over UDP in stages. Begin reads the server settings and resolves
 * the address, and Step opens a fresh socket for the current m_stage and sends that stage's
 * datagram. Replies reach Receive through OnSocketNotice; Receive strips a stage-dependent header
 * and gathers the text. A challenge reply moves the exchange to the command carrying that number,
 * and a refused challenge starts again from the challenge request. When no challenge arrives in
 * time, OnTimerTick sends the command without one. Otherwise replies are gathered until a size or
 * datagram cap or a quiet period ends the exchange.
 */
#include "admin/CAdminNetworkDlg.h"

#include "win/text.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr char kHeader[] = "\xff\xff\xff\xff";
constexpr char kChallengeText[] = "challenge rcon ";

}  // namespace

CAdminNetworkDlg::CAdminNetworkDlg(IRCONNetworkDelegate* delegate, StringBuffer* console)
    : RCONConnection(delegate, console, kSocketMessage) {}

// Built from byte strings: the password goes out unquoted, as these servers
// read it.
std::string CAdminNetworkDlg::BuildRequest(int stage, unsigned challenge, const std::wstring& password,
                                           const std::wstring& command) {
  // The stage chooses the body after the four-byte header. With challenge 123, password pw and
  // command status, kWithChallenge gives header + "rcon 123 pw status" and a NUL. The NUL is
  // pushed explicitly because appending a literal stops at its terminator.
  std::string packet = kHeader;
  if (stage == kChallenge) {
    packet += "challenge rcon";
  } else {
    packet += "rcon ";
    if (stage == kWithChallenge) packet += std::to_string(challenge) + " ";
    packet += win::WideToAnsi(password) + " " + win::WideToAnsi(command);
  }
  packet.push_back('\0');
  return packet;
}

// Returns how many leading reply bytes to skip before the text.
int CAdminNetworkDlg::HeaderLength(int stage, const char* datagram, int length) {
  if (stage == kChallenge) return 4;
  // A datagram starting 0xFE has 14 bytes skipped if byte 9 exists and is 0xFF, else 9; for
  // example, 20 such bytes leave 6 bytes of text. The length test keeps byte 9 inside this
  // datagram.
  if (length > 0 && static_cast<unsigned char>(datagram[0]) == 0xFE)
    return length > 9 && static_cast<unsigned char>(datagram[9]) == 0xFF ? 14 : 9;
  return 5;
}

// Parses the decimal number that directly follows "challenge rcon " anywhere in the text.
bool CAdminNetworkDlg::ReadChallenge(const std::string& text, unsigned& challenge) {
  const std::size_t at = text.find(kChallengeText);
  if (at == std::string::npos) return false;
  const char* digits = text.c_str() + at + std::strlen(kChallengeText);
  // Requiring a digit here stops strtoul from skipping spaces or taking a sign.
  if (*digits < '0' || *digits > '9') return false;
  // strtoul sets errno only on overflow, so it must be cleared first.
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(digits, &end, 10);
  if (errno == ERANGE || value > UINT_MAX) return false;
  challenge = static_cast<unsigned>(value);
  return true;
}

int CAdminNetworkDlg::Begin(const std::wstring& password) {
  m_password = password;
  m_restarts = 0;
  m_replyDatagrams = 0;
  std::wstring address;
  if (!ReadServerSettings(address, m_port, m_timeout)) {
    ReportWinsockError(win::WSAHOST_NOT_FOUND);
    Close();
    return 0;
  }
  // Bounds m_timeout * 1000 to 3,600,000 ms, so it cannot overflow an int.
  m_timeout = std::clamp(m_timeout, 0, 3600);
  if (!CheckPort(m_port)) return 0;
  // A dotted address answers at once; a name is resolved in the background and continues in
  // OnAddressResolved.
  if (LookUp(address, m_address)) return Step();
  StartTimer(m_timeout * 1000);  // bounds the look-up
  return 1;
}

void CAdminNetworkDlg::OnAddressResolved(unsigned long address) {
  m_address = address;
  Step();
}

int CAdminNetworkDlg::Step() {
  // Per-stage reply state starts empty. The new socket makes WindowProc drop notices still queued
  // for the old one.
  m_gotReply = false;
  m_received = 0;
  m_replyText.clear();
  CloseSocket(true);
  m_socket = win::socket(AF_INET, SOCK_DGRAM, 0);
  if (m_socket == win::INVALID_SOCKET || win::WSAAsyncSelect(m_socket, GetWindow(), kSocketMessage, win::FD_READ) != 0)
    return Fail();
  m_packet = BuildRequest(m_stage, m_challenge, m_password, m_command);
  if (!ConnectAndSend(m_address, m_port, m_packet)) return 0;
  StartTimer(m_timeout * 1000);
  return 1;
}

void CAdminNetworkDlg::OnSocketNotice(win::LPARAM lParam) {
  if (const int error = win::WSAGETSELECTERROR(lParam)) {
    // Ends like a failed receive, so the connection does not stay busy.
    ReportWinsockError(error);
    Close();
    return;
  }
  if (win::WSAGETSELECTEVENT(lParam) & win::FD_READ) Receive();
}

void CAdminNetworkDlg::Receive() {
  // One spare zeroed byte keeps the text terminated even for a full datagram.
  std::vector<char> buffer(kDatagramSize + 1, '\0');
  int flags = 0;
  const int n = win::WSARecvEx(m_socket, buffer.data(), kDatagramSize, &flags);
  if (n < 0) {
    const int error = win::WSAGetLastError();
    if (error == win::WSAEWOULDBLOCK) return;  // a notice that outlived its datagram
    ReportWinsockError(error);
    Close();
    return;
  }
  const int skip = HeaderLength(m_stage, buffer.data(), n);
  if (n > skip) {
    const char* text = buffer.data() + skip;
    m_replyText.append(text, strnlen(text, static_cast<std::size_t>(n - skip)));
    m_received += n - skip;
  }
  if (m_stage == kChallenge) {
    unsigned challenge = 0;
    // m_received counts every header-stripped byte of this stage, including those after a NUL, and
    // must exceed 16 before a challenge is parsed.
    if (m_received > 16 && ReadChallenge(m_replyText, challenge)) {
      m_challenge = challenge;
      m_stage = kWithChallenge;
      Step();
      return;
    }
    // Whatever it was, it was no challenge: say so rather than wait.
    ReportText(m_replyText, false);
    Report(L"The server did not answer the challenge request with a challenge.");
    Close();
    return;
  }
  m_gotReply = true;
  ++m_replyDatagrams;
  // m_restarts is reset only in Begin, so kMaxRestarts bounds restarts across the whole command.
  if (IsChallengeRefusal()) {
    if (m_restarts < kMaxRestarts) {
      ++m_restarts;
      Restart();
      return;
    }
    ReportText(m_replyText, false);
    Close();
    m_stage = kChallenge;
    return;
  }
  if (m_replyText.size() >= kMaxReplyBytes || m_replyDatagrams >= kMaxReplyDatagrams) {
    ReportText(m_replyText, false);
    Close();
    m_stage = kChallenge;
    return;
  }
  // No cap reached: the timer now waits a quiet period for more datagrams, and OnTimerTick reports
  // them.
  StartQuietPeriod(kQuietMs);
}

bool CAdminNetworkDlg::IsChallengeRefusal() const {
  std::string text = m_replyText;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text == "Bad challenge." || text == "No challenge for your address.";
}

void CAdminNetworkDlg::Restart() {
  m_stage = kChallenge;
  Step();
}

void CAdminNetworkDlg::OnTimerTick() {
  if (m_stage == kChallenge) {
    // No challenge within the time-out: an older server, perhaps.
    m_stage = kWithoutChallenge;
    Step();
    return;
  }
  if (m_gotReply)
    ReportText(m_replyText, false);
  else
    Report(L"Timeout");
  Close();
  m_stage = kChallenge;
}
