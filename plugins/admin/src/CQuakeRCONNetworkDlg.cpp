/*
 * Sends one Quake-style remote-console command as a single UDP datagram and gathers the replies.
 * SetPacketFormat fixes the prefix written before the quoted password and the header length
 * skipped from each reply. Begin opens the socket, reads the address, port and time-out, and sends
 * at once or after an asynchronous look-up via OnAddressResolved. Receive appends each reply
 * datagram. OnSocketNotice then either ends the exchange at a cap or starts a quiet period, after
 * which OnTimerTick reports the text or "Timeout".
 */
#include "admin/CQuakeRCONNetworkDlg.h"

#include "RVHostApi/IRVServerSettings.h"
#include "win/text.h"

#include <algorithm>
#include <cstring>
#include <vector>

CQuakeRCONNetworkDlg::CQuakeRCONNetworkDlg(IRCONNetworkDelegate* delegate, StringBuffer* console)
    : RCONConnection(delegate, console, kSocketMessage) {}

void CQuakeRCONNetworkDlg::SetPacketFormat(int headerLength, const char* prefix) {
  // A negative header length becomes 0, and a null prefix becomes empty.
  m_headerLength = std::max(headerLength, 0);
  m_prefix = prefix ? prefix : "";
}

// With prefix P, password pw and command status, the packet is P + "\"pw\" status" followed by a
// NUL.
std::string CQuakeRCONNetworkDlg::BuildRequest(const char* prefix, const std::wstring& password,
                                               const std::wstring& command) {
  std::string packet = prefix;
  packet += '"';
  packet += win::WideToAnsi(password);
  packet += "\" ";
  packet += win::WideToAnsi(command);
  packet += '\0';
  return packet;
}

std::wstring CQuakeRCONNetworkDlg::RefusalOf(const std::wstring& command) const {
  // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
  if (command.find_first_of(std::wstring(L"\r\n\0", 3)) == std::wstring::npos) return {};
  return L"The command was not sent: it holds a line break or a NUL character, and the server would run only "
         L"what comes before it.";
}

// Returns 0 when the server has no settings, otherwise 1 with the configured address and port.
int CQuakeRCONNetworkDlg::GetRCONAddress(int& port, std::wstring& address, RCONServer* server) {
  IRVServerSettings* settings = server ? server->settings : nullptr;
  if (!settings) return 0;
  settings->ReadLock();
  address = settings->GetServerAddress();
  port = settings->GetServerPort();
  settings->ReadUnlock();
  return 1;
}

int CQuakeRCONNetworkDlg::Begin(const std::wstring& password) {
  m_password = password;
  m_gotReply = false;
  m_replyText.clear();
  m_replyDatagrams = 0;
  m_socket = win::socket(AF_INET, SOCK_DGRAM, 0);
  if (m_socket == win::INVALID_SOCKET || win::WSAAsyncSelect(m_socket, GetWindow(), kSocketMessage, win::FD_READ) != 0)
    return Fail();
  std::wstring address;
  const int known = GetRCONAddress(m_port, address, m_server);
  // Any result other than 1 ends the exchange, but only 0 explains why to the user.
  if (known != 1) {
    if (known == 0) Report(L"You must update this server's data before RCON can occur.");
    Close();
    return 0;
  }
  if (!CheckPort(m_port)) return 0;
  // Stays 0 when there are no settings. A zero time-out gives timers of 0 ms.
  m_timeout = 0;
  if (m_server && m_server->settings) {
    m_server->settings->ReadLock();
    m_timeout = m_server->settings->GetTimeout();
    m_server->settings->ReadUnlock();
  }
  m_timeout = std::clamp(m_timeout, 0, 3600);
  unsigned long ip = 0;
  if (LookUp(address, ip)) return SendRequest(ip);
  StartTimer(m_timeout * 1000);  // bounds the look-up
  return 1;
}

void CQuakeRCONNetworkDlg::OnAddressResolved(unsigned long address) { SendRequest(address); }

int CQuakeRCONNetworkDlg::SendRequest(unsigned long address) {
  m_packet = BuildRequest(m_prefix, m_password, m_command);
  if (!ConnectAndSend(address, m_port, m_packet)) return 0;
  StartTimer(m_timeout * 1000);
  return 1;
}

// A notice that outlived its datagram leaves the exchange and its timer as
// they are, else a stopped timer would keep the connection busy for good.
void CQuakeRCONNetworkDlg::OnSocketNotice(win::LPARAM lParam) {
  if (const int error = win::WSAGETSELECTERROR(lParam)) {
    // Ends like a failed receive, so the connection does not stay busy.
    ReportWinsockError(error);
    Close();
    return;
  }
  // Returns when the notice is not a read, or when Receive found nothing or has already closed the
  // exchange.
  if (!(win::WSAGETSELECTEVENT(lParam) & win::FD_READ) || !Receive()) return;
  if (m_replyText.size() >= kMaxReplyBytes || m_replyDatagrams >= kMaxReplyDatagrams) {
    ReportText(m_replyText, false);
    Close();
    return;
  }
  StartQuietPeriod(kQuietMs);
}

bool CQuakeRCONNetworkDlg::Receive() {
  std::vector<char> buffer(kDatagramSize + 1, '\0');
  int flags = 0;
  const int n = win::WSARecvEx(m_socket, buffer.data(), kDatagramSize, &flags);
  if (n < 0) {
    const int error = win::WSAGetLastError();
    if (error == win::WSAEWOULDBLOCK) return false;  // nothing waiting
    ReportWinsockError(error);
    Close();
    return false;
  }
  // A datagram no longer than the header adds no text but still counts toward kMaxReplyDatagrams.
  if (n > m_headerLength) {
    const char* text = buffer.data() + m_headerLength;
    m_replyText.append(text, strnlen(text, static_cast<std::size_t>(n - m_headerLength)));
  }
  ++m_replyDatagrams;
  m_gotReply = true;
  return true;
}

void CQuakeRCONNetworkDlg::OnTimerTick() {
  if (m_gotReply)
    ReportText(m_replyText, false);
  else
    Report(L"Timeout");
  Close();
}
