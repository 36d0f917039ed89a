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
  // False when the store did not take every value.
  static bool WriteStored(const std::wstring& settingsKey, const MailboxLogin& login);

  // A PEM file of further CAs trusted for STLS ("CAFile", a plain string of
  // the server's plug-in key, no pane), for a server whose certificate a
  // private CA signed; empty when not set.
  static std::wstring ReadCaFile(const std::wstring& settingsKey);
  std::wstring GetCaFile() const;
  void SetCaFile(const std::wstring& file);

  IRVServerSettings* const settings;
  IRVServerData* const data;

 private:
  mutable std::mutex m_credentials;
  MailboxLogin m_login;
  std::wstring m_caFile;
};

}  // namespace mail
