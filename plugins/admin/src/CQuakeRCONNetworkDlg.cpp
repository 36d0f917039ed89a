#include "admin/CQuakeRCONNetworkDlg.h"

#include "admin/IRCONNetworkDelegate.h"
#include "admin/RCONData.h"
#include "admin/StringBuffer.h"
#include "RVHostApi/IRVServerSettings.h"
#include "RVServices/AL_Timer.h"
#include "RVServices/QFNetUtil.h"
#include "win/module.h"
#include "win/text.h"

#include <netinet/in.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <vector>

namespace {

constexpr const wchar_t* kWindowClass = L"Network Message Window";

bool StartsWithRcon(const std::wstring& command) {
  static const wchar_t kRcon[] = L"rcon ";
  if (command.size() < 5) return false;
  for (int i = 0; i < 5; ++i)
    if (static_cast<wchar_t>(std::towlower(command[i])) != kRcon[i]) return false;
  return true;
}

}  // namespace

CQuakeRCONNetworkDlg::CQuakeRCONNetworkDlg(IRCONNetworkDelegate* delegate, StringBuffer* console)
    : m_delegate(delegate), m_console(console) {}

CQuakeRCONNetworkDlg::~CQuakeRCONNetworkDlg() {
  DestroyWindow();
  CloseSocket(false);
  if (m_winsockStarted) win::WSACleanup();
}

win::HWND CQuakeRCONNetworkDlg::Create(win::HWND /*parent*/, RCONServer* server) {
  win::WNDCLASS wc;
  wc.lpfnWndProc = &CQuakeRCONNetworkDlg::WindowProc;
  wc.hInstance = win::GetModuleFromAddress(reinterpret_cast<const void*>(&StartsWithRcon));
  wc.lpszClassName = kWindowClass;
  win::RegisterClass(&wc);  // already registered by an earlier session: fine
  m_server = server;
  m_hWnd = win::CreateWindow(kWindowClass, L"", wc.hInstance, this);
  return m_hWnd;
}

void CQuakeRCONNetworkDlg::DestroyWindow() {
  if (m_hWnd && win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

win::LRESULT CQuakeRCONNetworkDlg::WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam,
                                              win::LPARAM lParam) {
  if (msg == win::WM_NCCREATE) {
    auto* create = reinterpret_cast<win::CREATESTRUCT*>(lParam);
    win::SetWindowLongPtr(hwnd, win::GWLP_USERDATA,
                          reinterpret_cast<std::intptr_t>(create->lpCreateParams));
  }
  auto* self =
      reinterpret_cast<CQuakeRCONNetworkDlg*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
  if (!self) return win::DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case win::WM_CREATE:
      self->m_hWnd = hwnd;
      self->OnInitDialog();
      return 0;
    case win::WM_DESTROY:
      self->m_timer.reset();
      return 0;
    case kSocketMessage:
      self->OnSocketNotice(wParam, lParam);
      return 0;
    case kTimerMessage:
      self->OnTimerTick();
      return 0;
    default:
      return win::DefWindowProc(hwnd, msg, wParam, lParam);
  }
}

void CQuakeRCONNetworkDlg::OnInitDialog() {
  win::WSADATA data;
  if (win::WSAStartup(win::MAKEWORD(2, 2), &data) != 0) {
    Report(L"Couldn't initialize winsock.");
    return;
  }
  m_winsockStarted = true;
}

bool CQuakeRCONNetworkDlg::EnsureTimer() {
  // Made at the first exchange: most servers' consoles never send one, and
  // each timer is a thread.
  if (m_timer) return true;
  auto timer = std::make_unique<AL_Timer>();
  if (timer->Init(1000, m_hWnd, kTimerMessage, nullptr) != RV_OK) return false;
  m_timer = std::move(timer);
  return true;
}

void CQuakeRCONNetworkDlg::SetPacketFormat(int headerLength, const char* prefix) {
  m_headerLength = std::max(headerLength, 0);
  m_prefix = prefix ? prefix : "";
}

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

int CQuakeRCONNetworkDlg::SendCommand(const std::wstring& command, const std::wstring& password) {
  m_command = StartsWithRcon(command) ? command.substr(5) : command;
  if (m_console) {
    if (m_console->HasChanged()) m_console->AddLine(L"\r\n");
    m_console->AddLine(L"> " + m_command);
  }
  if (m_busy) {
    Report(kRCONBusyText);
    m_delegate->OnCommandFinished();
    return -4;
  }
  m_busy = true;
  return Connect(password);
}

int CQuakeRCONNetworkDlg::GetRCONAddress(int& port, std::wstring& address, RCONServer* server) {
  IRVServerSettings* settings = server ? server->settings : nullptr;
  if (!settings) return 0;
  settings->ReadLock();
  address = settings->GetServerAddress();
  port = settings->GetServerPort();
  settings->ReadUnlock();
  return 1;
}

int CQuakeRCONNetworkDlg::Connect(const std::wstring& password) {
  m_gotReply = false;
  m_replyText.clear();
  m_replyDatagrams = 0;
  if (!m_winsockStarted || !EnsureTimer()) {
    // Without a timer nothing would ever end the exchange.
    Report(L"Couldn't initialize winsock.");
    Close();
    return 0;
  }
  m_socket = win::socket(AF_INET, SOCK_DGRAM, 0);
  if (m_socket == win::INVALID_SOCKET ||
      win::WSAAsyncSelect(m_socket, m_hWnd, kSocketMessage, win::FD_READ) != 0) {
    ReportWinsockError(win::WSAGetLastError());
    Close();
    return 0;
  }
  int port = 0;
  std::wstring address;
  const int known = GetRCONAddress(port, address, m_server);
  if (known != 1) {
    if (known == 0) Report(L"You must update this server's data before RCON can occur.");
    Close();
    return 0;
  }
  if (port < 1 || port > 65535) {
    Report(L"The server's port must be a number from 1 to 65535.");
    Close();
    return 0;
  }
  int timeout = 0;
  if (m_server && m_server->settings) {
    m_server->settings->ReadLock();
    timeout = m_server->settings->GetTimeout();
    m_server->settings->ReadUnlock();
  }
  m_timer->SetNewTime(std::clamp(timeout, 0, 3600) * 1000);

  unsigned long ip = 0;
  if (QFNetUtil::getServerFromString(address.c_str(), ip) != RV_OK) {
    win::WSASetLastError(win::WSAHOST_NOT_FOUND);
    ReportWinsockError(win::WSAGetLastError());
    Close();
    return 0;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = static_cast<std::uint32_t>(ip);
  if (win::connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    ReportWinsockError(win::WSAGetLastError());
    Close();
    return 0;
  }
  m_packet = BuildRequest(m_prefix, password, m_command);
  std::size_t sent = 0;
  while (sent < m_packet.size()) {
    const int n = win::send(m_socket, m_packet.data() + sent,
                            static_cast<int>(m_packet.size() - sent), 0);
    if (n <= 0) {
      ReportWinsockError(win::WSAGetLastError());
      Close();
      return 0;
    }
    sent += static_cast<std::size_t>(n);
  }
  m_timer->Start();
  return 1;
}

// A notice may outlive its socket or its datagram (posted just before a close
// or a receive); such a notice leaves the running exchange and its timer as
// they are, else a stopped timer would keep the connection busy for good.
void CQuakeRCONNetworkDlg::OnSocketNotice(win::WPARAM socket, win::LPARAM lParam) {
  if (!m_busy || static_cast<win::SOCKET>(socket) != m_socket) return;
  if (const int error = win::WSAGETSELECTERROR(lParam)) {
    // Ends like a failed receive, so the connection does not stay busy.
    ReportWinsockError(error);
    Close();
    return;
  }
  if (!(win::WSAGETSELECTEVENT(lParam) & win::FD_READ) || !Receive()) return;
  if (m_replyText.size() >= kMaxReplyBytes || m_replyDatagrams >= kMaxReplyDatagrams) {
    ReportReply();
    Close();
    return;
  }
  m_timer->SetNewTime(kQuietMs);
  m_timer->Start();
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
  if (n > m_headerLength) {
    const char* text = buffer.data() + m_headerLength;
    m_replyText.append(text, strnlen(text, static_cast<std::size_t>(n - m_headerLength)));
  }
  ++m_replyDatagrams;
  m_gotReply = true;
  return true;
}

void CQuakeRCONNetworkDlg::OnTimerTick() {
  if (!m_busy) return;
  if (m_gotReply)
    ReportReply();
  else
    Report(L"Timeout");
  Close();
}

void CQuakeRCONNetworkDlg::ReportReply() {
  std::size_t start = 0;
  while (start <= m_replyText.size()) {
    std::size_t end = m_replyText.find('\n', start);
    if (end == std::string::npos) end = m_replyText.size();
    if (end > start) Report(win::AnsiToWide(std::string_view(m_replyText).substr(start, end - start)));
    start = end + 1;
  }
}

void CQuakeRCONNetworkDlg::Report(const std::wstring& line) {
  if (m_delegate) m_delegate->OnResponseLine(line);
}

void CQuakeRCONNetworkDlg::ReportWinsockError(int code) {
  std::wstring text;
  QFNetUtil::getStringFromWinsockError(code, text);
  Report(text);
}

void CQuakeRCONNetworkDlg::CloseSocket(bool reportFailure) {
  if (m_socket == win::INVALID_SOCKET) return;
  if (win::WSAAsyncSelect(m_socket, m_hWnd, 0, 0) != 0 && reportFailure)
    ReportWinsockError(win::WSAGetLastError());
  win::closesocket(m_socket);
  m_socket = win::INVALID_SOCKET;
}

void CQuakeRCONNetworkDlg::Close() {
  CloseSocket(true);
  if (m_timer) m_timer->Stop();
  m_delegate->OnCommandFinished();
  m_busy = false;
}
