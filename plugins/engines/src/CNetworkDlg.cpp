// The engine's set-up, configuration and clock; the query loop is in
// CNetworkDlg_Query.cpp and the Half-Life protocol in CNetworkDlg_Protocol.cpp.
#include "halflife/CNetworkDlg.h"

#include "RVServices/RVError.h"
#include "win/text.h"

#include <chrono>
#include <cstdint>

namespace halflife {

CNetworkDlg::CNetworkDlg(IRVServerData* data) : m_data(data) {}

// Closes any socket kept from the last query, then calls WSACleanup only when Create had started
// Winsock, so each successful WSAStartup gets exactly one cleanup.
CNetworkDlg::~CNetworkDlg() {
  CloseSocket();  // kept from the last query
  if (m_winsockStarted) win::WSACleanup();
}

bool CNetworkDlg::Create() {
  // Repeat calls return early, so Winsock is started at most once and the destructor's single
  // cleanup still matches it.
  if (m_winsockStarted) return true;
  win::WSADATA data;
  if (win::WSAStartup(win::MAKEWORD(2, 2), &data) != 0) {
    RVError::GetInstance()->SetError(L"Network Init Failure",
                                     L"An instance of a Half-Life NetworkDlg could not init "
                                     L"Winsock. Network functionality will fail.");
    return false;
  }
  m_winsockStarted = true;
  return true;
}

int CNetworkDlg::SetTimeout(int seconds) {
  m_timeout = seconds;
  return 1;
}

int CNetworkDlg::SetSecondTimeout(int seconds) {
  m_secondTimeout = seconds;
  return 1;
}

int CNetworkDlg::SetAddress(const wchar_t* text) {
  m_address = text ? text : L"";
  return 1;
}

int CNetworkDlg::SetPort(int port) {
  // Only the low 16 bits are kept: 70000 & 0xFFFF gives 4464.
  m_port = static_cast<std::uint16_t>(port & 0xFFFF);
  return 1;
}

std::wstring CNetworkDlg::FormatPlayerTime(int seconds) {
  // Each part is zero-padded to two digits, so 3725 seconds gives "01:02:05"; hours are not
  // capped, so 360000 gives "100:00:00".
  auto two = [](int n) { return (n >= 0 && n < 10 ? L"0" : L"") + win::IntToWide(n); };
  return two(seconds / 3600) + L":" + two(seconds % 3600 / 60) + L":" + two(seconds % 60);
}

// The monotonic clock: a change of the wall clock must not stretch a query.
void CNetworkDlg::GetTime(QueryTime& time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // From a millisecond count of 12345, seconds becomes 12 and microseconds 345000.
  time.seconds = ms / 1000;
  time.microseconds = ms % 1000 * 1000;
}

long long CNetworkDlg::ElapsedMs(const QueryTime& now, const QueryTime& start) {
  long long seconds = now.seconds - start.seconds;
  long long micro = now.microseconds - start.microseconds;
  // Borrows a second when the microseconds would go negative: from 4.900000 to 5.100000 gives 0
  // seconds and 200000 microseconds, which is 200 ms.
  if (now.microseconds < start.microseconds) {
    seconds -= 1;
    micro += 1000000;
  }
  return seconds * 1000 + micro / 1000;
}

}  // namespace halflife
