// One monitored mailbox: the login the checks use and the server's
// interfaces. The login is shared by the check (ping worker) and the login
// pane (GUI thread) under the credentials mutex, which neither holds while
// waiting for anything else.
#pragma once

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"

#include <mutex>
#include <string>

namespace mail {

struct MailboxLogin {
  std::wstring user;
  std::wstring password;
  bool remember = false;
};

class MailboxAccount {
 public:
  // Holds one reference on each until it is deleted.
  MailboxAccount(IRVServerSettings* settings, IRVServerData* data);
  ~MailboxAccount();
  MailboxAccount(const MailboxAccount&) = delete;
  MailboxAccount& operator=(const MailboxAccount&) = delete;

  MailboxLogin GetLogin() const;
  void SetLogin(const MailboxLogin& login);

  // The stored login of the server's plug-in key ("Username", "Password"
  // coded, "Remember"); what cannot be read counts as empty or off.
  static MailboxLogin ReadStored(const std::wstring& settingsKey);
  // Stores the login; name and password only when remembered, else empty.
  static void WriteStored(const std::wstring& settingsKey, const MailboxLogin& login);

  IRVServerSettings* const settings;
  IRVServerData* const data;

 private:
  mutable std::mutex m_credentials;
  MailboxLogin m_login;
};

}  // namespace mail
