// The POP3 plug-in's login pane ("Login Info"): the user name and password
// of the selected mailbox and whether they are remembered. One pane serves
// every mailbox; RVPN_SHOWSERVER switches it. Apply hands the login to the
// server's account (the next check uses it) and stores it, name and
// password only when remembered; Reset reloads the stored login into the
// pane and the account. GUI thread only.
#pragma once

#include "RVFramework/RVServerPane.h"
#include "mail/MailboxAccount.h"

class QCheckBox;
class QLineEdit;
struct RVPluginServerStruct;

namespace mail {

class CSettingsDlg final : public RVServerPane {
 public:
  static constexpr int kTemplate = 150;
  static constexpr int kPasswordEdit = 1005;
  static constexpr int kRememberBox = 1004;
  static constexpr int kUserEdit = 1006;

  explicit CSettingsDlg(win::HWND hostWindow = nullptr);

 protected:
  void OnShowServer(RVPluginServerStruct* entry, win::LPARAM flags) override;
  void OnApply() override;
  void OnReset() override;

 private:
  // The shown server's account while the server is in the plug-in's map.
  MailboxAccount* Account() const;
  void ShowLogin();
  void Edited();

  bool m_loading = false;
  MailboxLogin m_login;
  QLineEdit* m_passwordEdit;
  QCheckBox* m_rememberBox;
  QLineEdit* m_userEdit;
};

}  // namespace mail
