/*
 * The Admin pane: a tab widget holding a console page and a settings page, both reached through
 * ITabPage. Host messages arrive in OnMessage. Show-server, apply and reset go to the page at the
 * current tab, console updates go to the console, and button-enable messages go to the host
 * window. m_currentTab records the tab last settled on, so OnTabChanged can ask about unsaved
 * edits on the page being left and go back on Cancel. m_server keeps the shown server for pages
 * that become current later.
 */
#include "admin/CRCONAdminTabDlg.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"
#include "admin/CRCONDlg.h"
#include "admin/CRCONSettingsDlg.h"
#include "admin/IRCONData.h"
#include "admin/ITabPage.h"
#include "win/prompter.h"
#include "win/window.h"

#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

CRCONAdminTabDlg::CRCONAdminTabDlg(admin::SessionOf sessionOf, win::HWND hostWindow)
    : RVPluginPaneBase(L"Admin", {.templateId = 154, .buttonMode = 2, .resizable = true}, hostWindow) {
  m_tabs = Named(new QTabWidget(this), 110);
  // Each page gets the pane's window, which it sends its Apply and Reset enable messages to.
  m_console = new CRCONDlg(GetWindow(), sessionOf, m_tabs);
  m_settings = new CRCONSettingsDlg(GetWindow(), sessionOf, m_tabs);
  m_tabs->addTab(m_console, QStringLiteral("Console"));
  m_tabs->addTab(m_settings, QStringLiteral("Settings"));
  m_tabs->setCurrentIndex(kConsoleTab);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int tab) { OnTabChanged(tab); });
}

CRCONAdminTabDlg::~CRCONAdminTabDlg() = default;

// Maps a tab index to its page; any other index gives null, and callers then skip the page.
ITabPage* CRCONAdminTabDlg::Page(int tab) const {
  if (tab == kConsoleTab) return m_console;
  if (tab == kSettingsTab) return m_settings;
  return nullptr;
}

win::LRESULT CRCONAdminTabDlg::OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) {
  handled = true;
  switch (msg) {
    case RVPN_SHOWSERVER:
      ShowServer(reinterpret_cast<RVPluginServerStruct*>(wParam), lParam);
      return 0;
    case RVPN_APPLY:
      // m_currentTab is synced to the visible tab before routing, so Apply always reaches the page
      // the user sees.
      m_currentTab = m_tabs->currentIndex();
      if (ITabPage* page = Page(m_currentTab)) page->Apply(wParam, lParam);
      return 0;
    case RVPN_RESET:
      m_currentTab = m_tabs->currentIndex();
      if (ITabPage* page = Page(m_currentTab)) page->Reset(wParam, lParam);
      return 0;
    case RVPN_RCONUPDATED:
      m_currentTab = m_tabs->currentIndex();
      // Sent to the console whichever tab is showing; the console ignores updates for a server it
      // is not showing.
      m_console->OnCommandFinished(reinterpret_cast<const RVPluginServerStruct*>(wParam));
      return 0;
    case RVHM_PLUGINAPPLYENABLE:
    case RVHM_PLUGINRESETENABLE:
      // Enable messages from the pages are passed on to the host window, which owns the Apply and
      // Reset buttons.
      win::SendMessage(HostWindow(), msg, wParam, lParam);
      return 0;
    default:
      return RVPluginPaneBase::OnMessage(msg, wParam, lParam, handled);
  }
}

void CRCONAdminTabDlg::ShowServer(RVPluginServerStruct* server, win::LPARAM flags) {
  // A shown server always opens on the console, without asking about the
  // settings page's edits: its next showing loads the session's values.
  if (m_currentTab != kConsoleTab || m_tabs->currentIndex() != kConsoleTab) {
    // The signal is blocked so that the forced switch skips OnTabChanged and its unsaved-changes
    // prompt.
    const QSignalBlocker block(m_tabs);
    ITabPage* old = Page(m_currentTab);
    m_tabs->setCurrentIndex(kConsoleTab);
    m_currentTab = kConsoleTab;
    // Hiding the old page and showing the console are done by hand, because the blocked signal
    // skips OnTabChanged's own call.
    if (old) old->Show(false);
    m_console->Show(true);
  }
  m_currentTab = m_tabs->currentIndex();
  // After the block above this page is the console, which gets the host's flags unchanged.
  if (ITabPage* page = Page(m_currentTab)) page->SetServer(server, flags);
  // Stored after the page is set, so that OnTabChanged can pass the server to a page that becomes
  // current later.
  m_server.Set(server);
}

void CRCONAdminTabDlg::OnTabChanged(int tab) {
  ITabPage* old = Page(m_currentTab);
  // A signal for the tab already settled on does nothing, whatever page is there.
  if (tab == m_currentTab) return;
  if (old && old->IsModified()) {
    const int answer = win::MessageBox(GetWindow(),
                                       L"Changed Settings have not been applied.\nWould you like to save these changes?",
                                       L"Unsaved Changes Detected", win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
    if (answer == win::IDYES) {
      old->Save();
    } else if (answer != win::IDNO) {
      const QSignalBlocker block(m_tabs);
      m_tabs->setCurrentIndex(m_currentTab);
      return;
    }
  }
  m_currentTab = tab;
  ITabPage* page = Page(tab);
  if (!page) return;
  // The newly current page is given the stored server, which may be null once that server is gone.
  page->SetServer(m_server.Get(), ITabPage::kShown);
  page->Show(true);
  // Every change of tab leaves the host's buttons disabled, even when the
  // page left keeps its edits (the answer No).
  win::SendMessage(HostWindow(), RVHM_PLUGINAPPLYENABLE, 0, 0);
  win::SendMessage(HostWindow(), RVHM_PLUGINRESETENABLE, 0, 0);
}
