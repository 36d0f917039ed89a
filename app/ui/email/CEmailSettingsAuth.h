// The "Authentication" page of the Email Settings pane: whether the mail
// server wants a login, and the user name and password (stored coded).
#pragma once

#include "email/EmailSettingsPage.h"

#include <string>

class QCheckBox;
class QLineEdit;

class CEmailSettingsAuth final : public EmailSettingsPage {
 public:
  static constexpr int kTemplateId = 153;
  enum ControlId { kUseAuth = 1179, kUser = 1180, kPassword = 1181 };

  CEmailSettingsAuth(IMainWindow* main, QWidget* parent);

 protected:
  void Read() override;
  bool Write() override;

 private:
  void EnableEdits();

  bool m_useAuth = false;
  std::wstring m_user;
  std::wstring m_password;
  QCheckBox* m_useAuthBox = nullptr;
  QLineEdit* m_userEdit = nullptr;
  QLineEdit* m_passwordEdit = nullptr;
};
