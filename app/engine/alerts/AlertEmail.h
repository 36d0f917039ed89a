// The e-mail alert: "Server is down" once the server has failed the
// configured number of checks, "Server is back up" at the first check that
// finds it up after that. Failed checks count across checks that found the
// server up; only a back-up mail or switching e-mail alerts off resets the
// count. The mail is composed here and sent on a thread of its own.
//
// Alerts fire in the order icons, sound, e-mail after every check of a
// monitored server, on the GUI thread inside the ping-done work. They read the
// host's own objects behind the manager's adapters (AlertRead takes the
// settings' reader lock, then the data's reader bracket); other objects (the
// manager's test fakes) make them do nothing. The mail is handed to
// ToolEmail::sendAsync; a test gives it a Sender of its own. The mail's count
// reads "3time(s)." without a blank.
#pragma once

#include "servers/IAlert.h"

#include <ctime>
#include <functional>
#include <string>

class AlertEmail final : public IAlert {
 public:
  // Gives the message to send; the program's sends it through ToolEmail.
  using Sender = std::function<void(const std::wstring& subject, const std::wstring& body)>;

  AlertEmail();
  explicit AlertEmail(Sender sender) : m_sender(std::move(sender)) {}

  void Fire(int oldState, int newState, IManagedSettings* settings, IManagedData* data) override;
  void SetPlugin(IManagedPlugin* plugin) override { m_plugin = plugin; }

  int GetFailureCount() const { return m_failureCount; }
  bool IsDownMailSent() const { return m_downMailSent; }

  // The local time in asctime's form ("Mon Dec 14 11:45:52 2026\n").
  static std::wstring AscTime(std::time_t when);

 private:
  IManagedPlugin* m_plugin = nullptr;
  int m_failureCount = 0;
  bool m_downMailSent = false;
  Sender m_sender;
};
