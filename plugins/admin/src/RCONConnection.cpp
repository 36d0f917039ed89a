/*
 * RCONConnection is the shared base of the protocol classes. It owns a hidden message window, the
 * socket, a timer and a background host look-up, and routes their messages to the hooks Begin,
 * OnAddressResolved, OnSocketNotice and OnTimerTick. SendCommand echoes the command to the
 * console, refuses it while another runs, sets an overall deadline and calls Begin. Close releases
 * the socket, timer and look-up and tells the delegate the command is finished. m_busy marks a
 * running exchange. Socket notices arriving while it is clear or naming an old socket are dropped,
 * and counted fence messages filter out timer ticks posted before a stop.
 */
#include "admin/RCONConnection.h"

#include "admin/IRCONNetworkDelegate.h"
#include "admin/RCONData.h"
#include "admin/RCONReply.h"
#include "admin/StringBuffer.h"
#include "RVHostApi/IRVServerSettings.h"
#include "RVServices/AL_Timer.h"
#include "RVServices/HostLookup.h"
#include "RVServices/QFNetUtil.h"
#include "win/module.h"
#include "win/text.h"

#include <netinet/in.h>

#include <algorithm>
#include <cwctype>

namespace {

constexpr const wchar_t* kWindowClass = L"Network Message Window";

}  // namespace

RCONConnection::RCONConnection(IRCONNetworkDelegate* delegate, StringBuffer* console, win::UINT socketMessage)
    : m_delegate(delegate), m_console(console), m_socketMessage(socketMessage) {}

RCONConnection::~RCONConnection() {
  DestroyWindow();
  CloseSocket(false);
  ForgetLookup();
  if (m_winsockStarted) win::WSACleanup();
}

// Strips one leading "rcon " in any letter case: "RCON status" becomes "status", while "rcon"
// alone is kept.
std::wstring RCONConnection::WithoutRconPrefix(const std::wstring& command) {
  static const wchar_t kRcon[] = L"rcon ";
  if (command.size() < 5) return command;
  for (int i = 0; i < 5; ++i)
    if (static_cast<wchar_t>(std::towlower(command[i])) != kRcon[i]) return command;
  return command.substr(5);
}

win::HWND RCONConnection::Create(win::HWND /*parent*/, RCONServer* server) {
  win::WNDCLASS wc;
  wc.lpfnWndProc = &RCONConnection::WindowProc;
  wc.hInstance = win::GetModuleFromAddress(reinterpret_cast<const void*>(&RCONConnection::WindowProc));
  wc.lpszClassName = kWindowClass;
  win::RegisterClass(&wc);  // already registered by an earlier session: fine
  m_server = server;
  // this goes in as the creation parameter, which WindowProc stores in the window's user data.
  m_hWnd = win::CreateWindow(kWindowClass, L"", wc.hInstance, this);
  return m_hWnd;
}

void RCONConnection::DestroyWindow() {
  if (m_hWnd && win::IsWindow(m_hWnd)) win::DestroyWindow(m_hWnd);
  m_hWnd = nullptr;
}

win::LRESULT RCONConnection::WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  // Messages arriving before WM_NCCREATE find no object and go to DefWindowProc.
  if (msg == win::WM_NCCREATE) {
    auto* create = reinterpret_cast<win::CREATESTRUCT*>(lParam);
    win::SetWindowLongPtr(hwnd, win::GWLP_USERDATA, reinterpret_cast<std::intptr_t>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<RCONConnection*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
  if (!self) return win::DefWindowProc(hwnd, msg, wParam, lParam);
  switch (msg) {
    case win::WM_CREATE:
      self->m_hWnd = hwnd;
      self->OnInitDialog();
      return 0;
    case win::WM_DESTROY:
      // The timer is released with the window, so no tick is posted to a dead window.
      self->m_timer.reset();
      return 0;
    case kTimerMessage:
      self->OnTick();
      return 0;
    case kTimerFenceMessage:
      // Each fence reaching the queue means the ticks posted before its stop have all been seen.
      if (self->m_fences > 0) --self->m_fences;
      return 0;
    case kLookupMessage:
      self->OnLookupDone(static_cast<unsigned>(wParam));
      return 0;
    default:
      break;
  }
  if (msg == self->m_socketMessage) {
    // A notice may outlive its socket (posted just before a close); it
    // belongs to no exchange any more.
    if (self->m_busy && static_cast<win::SOCKET>(wParam) == self->m_socket) self->OnSocketNotice(lParam);
    return 0;
  }
  return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

void RCONConnection::OnInitDialog() {
  win::WSADATA data;
  if (win::WSAStartup(win::MAKEWORD(2, 2), &data) != 0) {
    Report(L"Couldn't initialize winsock.");
    return;
  }
  m_winsockStarted = true;
}

bool RCONConnection::EnsureTimer() {
  // Made at the first exchange: most servers' consoles never send one, and
  // each timer is a thread.
  if (m_timer) return true;
  auto timer = std::make_unique<AL_Timer>();
  // Ticks go to this window as kTimerMessage. The 1000 ms start value is replaced by each
  // StartTimer.
  if (timer->Init(1000, m_hWnd, kTimerMessage, nullptr) != RV_OK) return false;
  m_timer = std::move(timer);
  return true;
}

std::wstring RCONConnection::RefusalOf(const std::wstring&) const { return {}; }

int RCONConnection::SendCommand(const std::wstring& command, const std::wstring& password) {
  m_command = WithoutRconPrefix(command);
  if (m_console) {
    if (m_console->HasChanged()) m_console->AddLine(L"\r\n");
    m_console->AddLine(L"> " + m_command);
  }
  if (m_busy) {
    Report(kRCONBusyText);
    m_delegate->OnCommandFinished();
    // A busy connection answers -4 without touching the running exchange.
    return -4;
  }
  const std::wstring refusal = RefusalOf(m_command);
  if (!refusal.empty()) {
    Report(refusal);
    m_delegate->OnCommandFinished();
    return 0;
  }
  m_busy = true;
  m_replyStarted = false;
  int timeout = 0;
  if (m_server && m_server->settings) {
    m_server->settings->ReadLock();
    timeout = std::clamp(m_server->settings->GetTimeout(), 0, 3600);
    m_server->settings->ReadUnlock();
  }
  // The deadline is twice the server's time-out, plus the reply limit and a margin. With a 10 s
  // time-out that is 20000 ms + m_replyLimitMs + kExchangeMarginMs; StartTimer never waits past
  // it.
  m_exchangeDeadline = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(2000LL * timeout + m_replyLimitMs + kExchangeMarginMs);
  if (!m_winsockStarted || !EnsureTimer()) {
    // Without a timer nothing would ever end the exchange.
    Report(L"Couldn't initialize winsock.");
    Close();
    return 0;
  }
  return Begin(password);
}

void RCONConnection::OnTick() {
  // Ticks that arrive while fences are outstanding were posted before a stop and are ignored.
  if (m_fences > 0 || !m_busy) return;
  if (m_lookup != 0) {
    // The name did not resolve within the server's time-out.
    ForgetLookup();
    ReportWinsockError(win::WSATRY_AGAIN);
    Close();
    return;
  }
  OnTimerTick();
}

bool RCONConnection::LookUp(const std::wstring& text, unsigned long& address) {
  ForgetLookup();
  if (HostLookup::Dotted(text, address)) return true;
  // The result arrives as kLookupMessage carrying the look-up number, which OnLookupDone compares
  // with m_lookup.
  m_lookup = HostLookup::Start(text, m_hWnd, kLookupMessage);
  return false;
}

void RCONConnection::OnLookupDone(unsigned number) {
  // A stale or unknown look-up is released and ignored.
  if (number == 0 || number != m_lookup) {
    HostLookup::Forget(number);
    return;
  }
  m_lookup = 0;
  unsigned long address = 0;
  const bool resolved = HostLookup::Take(number, address) == RV_OK;
  // The result is taken even after the exchange has ended, so the look-up is always released.
  if (!m_busy) return;
  if (!resolved) {
    ReportWinsockError(win::WSAHOST_NOT_FOUND);
    Close();
    return;
  }
  OnAddressResolved(address);
}

void RCONConnection::ForgetLookup() {
  if (m_lookup != 0) HostLookup::Forget(m_lookup);
  m_lookup = 0;
}

bool RCONConnection::ReadServerSettings(std::wstring& address, int& port, int& timeout) {
  IRVServerSettings* settings = m_server ? m_server->settings : nullptr;
  if (!settings) return false;
  settings->ReadLock();
  address = settings->GetServerAddress();
  port = settings->GetServerPort();
  timeout = settings->GetTimeout();
  settings->ReadUnlock();
  return true;
}

void RCONConnection::StopTimer() {
  if (!m_timer) return;
  m_timer->Stop();
  // Once Stop has returned the timer posts nothing more; a tick it posted
  // before lies in the queue ahead of this fence.
  if (win::PostMessage(m_hWnd, kTimerFenceMessage, 0, 0)) ++m_fences;
}

void RCONConnection::StartTimer(int ms) {
  if (!m_timer) return;
  StopTimer();
  // The wait is capped by what is left of the exchange: asking for 5000 ms with 1200 left waits
  // 1200, and a passed deadline waits 0.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_exchangeDeadline -
                                                                          std::chrono::steady_clock::now())
                        .count();
  m_timer->SetNewTime(static_cast<int>(std::max<long long>(0, std::min<long long>(ms, left))));
  m_timer->Start();
}

void RCONConnection::StartQuietPeriod(int ms) {
  const auto now = std::chrono::steady_clock::now();
  // The first call of an exchange fixes the reply deadline. Each later call waits for the smaller
  // of ms and what is left: with a 10000 ms limit and ms 500, a call at 9800 ms waits 200.
  if (!m_replyStarted) {
    m_replyStarted = true;
    m_replyDeadline = now + std::chrono::milliseconds(m_replyLimitMs);
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_replyDeadline - now).count();
  StartTimer(static_cast<int>(std::clamp<long long>(left, 0, ms)));
}

void RCONConnection::Report(const std::wstring& line) {
  if (m_delegate) m_delegate->OnResponseLine(line);
}

void RCONConnection::ReportWinsockError(int code) {
  std::wstring text;
  QFNetUtil::getStringFromWinsockError(code, text);
  Report(text);
}

void RCONConnection::ReportText(const std::string& text, bool keepEmptyLines) {
  for (const std::wstring& line : RCONReply::Lines(text, keepEmptyLines)) Report(line);
}

int RCONConnection::Fail() {
  ReportWinsockError(win::WSAGetLastError());
  Close();
  return 0;
}

bool RCONConnection::CheckPort(int port) {
  if (port >= 1 && port <= 65535) return true;
  Report(L"The server's port must be a number from 1 to 65535.");
  Close();
  return false;
}

bool RCONConnection::ConnectAndSend(unsigned long address, int port, const std::string& datagram) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = static_cast<std::uint32_t>(address);
  // Connecting the UDP socket fixes the destination for send. On any failure, the error is
  // reported and the exchange closed.
  if (win::connect(m_socket, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) return Fail() != 0;
  std::size_t sent = 0;
  while (sent < datagram.size()) {
    const int n = win::send(m_socket, datagram.data() + sent, static_cast<int>(datagram.size() - sent), 0);
    if (n <= 0) return Fail() != 0;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void RCONConnection::CloseSocket(bool reportFailure) {
  if (m_socket == win::INVALID_SOCKET) return;
  // Cancelling notices before closing stops new ones for this socket; WindowProc drops any already
  // queued.
  if (win::WSAAsyncSelect(m_socket, m_hWnd, 0, 0) != 0 && reportFailure) ReportWinsockError(win::WSAGetLastError());
  win::closesocket(m_socket);
  m_socket = win::INVALID_SOCKET;
}

void RCONConnection::Close() {
  CloseSocket(true);
  StopTimer();
  ForgetLookup();
  // The delegate is told before m_busy clears.
  m_delegate->OnCommandFinished();
  m_busy = false;
}
