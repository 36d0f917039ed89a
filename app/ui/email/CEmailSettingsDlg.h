// The Email Settings pane: the program's mail account on two pages, "Basic"
// and "Authentication", and a button that sends a test message with the
// stored settings. The send runs on a worker; the result is shown when it
// has ended, the pane stays usable meanwhile.
//
// A QTabBar (1177) over the two pages (CEmailSettingsBase "dlg152",
// CEmailSettingsAuth "dlg153", both an EmailSettingsPage, which keeps the
// modified flag and the ITabPage slots). "Send Test Message" (1085) sends
// through ToolEmail::sendThen: the button is off and the cursor busy until the
// result's message box. The account's layout is email/EmailAccount.h's.
#pragma once

#include "email/ITabPage.h"
#include "panes/RVHostPane.h"

class CEmailSettingsAuth;
class CEmailSettingsBase;
class QPushButton;
class QTabBar;

class CEmailSettingsDlg final : public RVHostPane {
 public:
  static constexpr int kTemplateId = 118;
  enum ControlId { kTabs = 1177, kSendTest = 1085 };

  explicit CEmailSettingsDlg(IMainWindow* main);
  ~CEmailSettingsDlg() override;

  // Null when the pages could not be made.
  ITabPage* Page(int index) const;
  // True while a test message is being sent.
  bool IsSendingTest() const { return m_sending; }

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;

 private:
  void BuildPages();
  void SwitchPage(int index);
  void SendTestMessage();
  void ApplyPages();
  void ResetPages();

  QTabBar* m_tabs = nullptr;
  QPushButton* m_sendTest = nullptr;
  CEmailSettingsBase* m_basic = nullptr;
  CEmailSettingsAuth* m_auth = nullptr;
  int m_current = 0;
  bool m_sending = false;
};
