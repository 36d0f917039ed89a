// The Admin pane: one per plug-in, shown by the host for whichever of the
// plug-in's servers is selected, with the tabs "Console" (CRCONDlg) and
// "Settings" (CRCONSettingsDlg). It hands the server, Apply and Reset to the
// page showing, the session's end-of-command notice to the console page
// whichever tab shows, and the pages' Apply/Reset enable messages on to the
// host. Leaving a page with edits asks whether to save them. GUI thread only.
#pragma once

#include "RVFramework/RVPluginPaneBase.h"
#include "admin/AdminServer.h"

class CRCONDlg;
class CRCONSettingsDlg;
class ITabPage;
class QTabWidget;

class CRCONAdminTabDlg final : public RVPluginPaneBase {
 public:
  static constexpr int kConsoleTab = 0;
  static constexpr int kSettingsTab = 1;

  explicit CRCONAdminTabDlg(admin::SessionOf sessionOf, win::HWND hostWindow = nullptr);
  ~CRCONAdminTabDlg() override;

  CRCONDlg* ConsolePage() const { return m_console; }
  CRCONSettingsDlg* SettingsPage() const { return m_settings; }
  QTabWidget* Tabs() const { return m_tabs; }

 protected:
  win::LRESULT OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) override;

 private:
  ITabPage* Page(int tab) const;
  void ShowServer(RVPluginServerStruct* server, win::LPARAM flags);
  void OnTabChanged(int tab);

  admin::ServerRef m_server;
  QTabWidget* m_tabs;
  CRCONDlg* m_console;
  CRCONSettingsDlg* m_settings;
  int m_currentTab = kConsoleTab;
};
