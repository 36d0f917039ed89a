/*
 * Decides after each check whether a down or back-up mail is due, and composes it. Fire reads the
 * server's settings and live data through AlertRead, which holds their locks until Fire returns.
 * It then updates the two counters, builds the subject and body, and hands both to m_sender, which
 * is SendThroughAccount unless a test gave its own.
 */
#include "alerts/AlertEmail.h"

#include "RVHostApi/RVServerState.h"
#include "alerts/AlertRead.h"
#include "email/ToolEmail.h"
#include "servers/IManagedPlugin.h"
#include "servers/MonitoredServer.h"
#include "win/text.h"

namespace {

void SendThroughAccount(const std::wstring& subject, const std::wstring& body) {
  ToolEmail email;
  email.setSubject(subject);
  email.setBody(body);
  email.sendAsync();
}

}  // namespace

AlertEmail::AlertEmail() : m_sender(SendThroughAccount) {}

std::wstring AlertEmail::AscTime(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[64] = {};
  // If asctime_r fails, the Date/Time line still ends with a line break.
  if (!asctime_r(&local, text)) return L"\n";
  return win::AnsiToWide(text);
}

void AlertEmail::Fire(int oldState, int newState, IManagedSettings* managedSettings, IManagedData* managedData) {
  // Neither counter changes when the old state is kStateUnknown or no plug-in was set.
  if (oldState == MonitoredServer::kStateUnknown || !m_plugin) return;
  auto* adapter = dynamic_cast<ManagedSettings*>(managedSettings);
  if (!adapter) return;
  if (!adapter->Get()->GetEmailUse()) {
    m_failureCount = 0;
    m_downMailSent = false;
    return;
  }
  AlertRead read(managedSettings, managedData);
  if (!read) return;
  RVSettings* s = read.settings();
  std::wstring subject;
  std::wstring body;
  if (newState == RV_STATE_DOWN) {
    ++m_failureCount;
    // With 3 failures before sending: checks 1 and 2 return here, and check 3 sends. Check 4
    // returns because the mail was sent, while the count still grows to 4.
    if (s->GetEmailNumFailuresBeforeSend() > m_failureCount || m_downMailSent) return;
    subject = L"Server is down";
    body = L"Ravensight has detected that one of the servers it is monitoring is down.\r\n\r\n"
           L"Ravensight attempted to contact the server " +
           std::to_wstring(m_failureCount) + L"time(s).\r\n\r\n";
    m_downMailSent = true;
  } else {
    if (!m_downMailSent) return;
    subject = L"Server is back up";
    body = L"Ravensight has detected that one of the servers previously reported down is now back up.\r\n\r\n";
    m_failureCount = 0;
    m_downMailSent = false;
  }
  body += L"Name:        " + s->GetUserSetServerName() + L"\r\n";
  body += L"Message:     " + read.data()->GetStatusText() + L"\r\n";
  body += L"Server Type: " + s->GetServerType() + L"\r\n";
  body += L"Address:     " + s->GetServerAddress() + L"\r\n";
  if (m_plugin->UsesPort()) body += L"Port:        " + std::to_wstring(s->GetServerPort()) + L"\r\n";
  body += L"Date/Time:   " + AscTime(std::time(nullptr));
  if (m_sender) m_sender(subject, body);
}
