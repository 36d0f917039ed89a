/*
 * RAII guard for Winsock 2.2. It reports a failed start to the error window with the caller's
 * title and text, and cleans up only when the start succeeded.
 */
#include "rvnet/WinsockScope.h"

#include "RVServices/RVError.h"
#include "win/winsock.h"

namespace rvnet {

WinsockScope::WinsockScope(const wchar_t* errorTitle, const wchar_t* errorText) {
  win::WSADATA data;
  m_started = win::WSAStartup(win::MAKEWORD(2, 2), &data) == 0;
  if (!m_started) RVError::GetInstance()->SetError(errorTitle, errorText);
}

WinsockScope::~WinsockScope() {
  if (m_started) win::WSACleanup();
}

}  // namespace rvnet
