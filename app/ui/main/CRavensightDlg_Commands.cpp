// The window menu's commands, help and the update check's announcements.
#include "main/CRavensightDlg.h"

#include "host/ProgramFiles.h"
#include "main/HelpPage.h"
#include "main/MainWindowMessages.h"
#include "main/RefusedPluginsRetry.h"
#include "servers/MultipleServerManager.h"
#include "update/CUpdateFoundDlg.h"
#include "update/HttpUpdateService.h"
#include "update/SilentUpdateCheckThread.h"
#include "update/UpdateCheckReport.h"
#include "win/module.h"
#include "win/prompter.h"
#include "win/shell.h"
#include "win/window.h"

using namespace mainwnd;

void CRavensightDlg::OnSysCommand(win::WPARAM command) {
  if (command == SC_CHECKFORUPDATE) {
    CheckForUpdateNow();
    return;
  }
  if (command == SC_RETRYPLUGINS) {
    RefusedPluginsRetry::Run(m_hwnd);
    return;
  }
  switch (command & 0xFFF0) {
    case SC_ABOUT:
      ShowAboutPage();
      break;
    case SC_UPDATE:
      RefreshSelected();
      break;
    case SC_HELPFILE:
      Help();
      break;
    case SC_MINIMIZE:
      ShowMainWindow(false);
      break;
    case SC_CLOSE:
      Quit();
      break;
    default:
      break;
  }
}

void CRavensightDlg::Help(const std::wstring& section) {
  helppage::Open(m_hwnd, ProgramFiles::DataFolder(), section, WM_RV_HELP_NOT_SHOWN);
}

void CRavensightDlg::OnHelpNotShown(int status) { helppage::ReportNotShown(m_hwnd, ProgramFiles::DataFolder(), status); }

void CRavensightDlg::CheckForUpdateNow() {
  // Nothing is ever downloaded or installed here: every request checks
  // again; a newer version is announced through the update-found dialog,
  // whose Yes opens the download page, and any other answer is told.
  m_updateCheckAsked = true;
  SilentUpdateCheckThread::GetInstance()->CheckNow();
}

void CRavensightDlg::OpenDownloadPage() {
  // The page is named by "DownloadURL" of the key "SoftwareUpdate", read as
  // the update address is.
  const std::wstring url = HttpUpdateService::ReadDownloadUrl();
  if (url.empty()) {
    UpdateCheckReport::ShowNoDownloadAddress(m_hwnd);
    return;
  }
  const bool web = url.rfind(L"https://", 0) == 0 || url.rfind(L"http://", 0) == 0;
  if (!web || win::ShellExecute(nullptr, nullptr, url.c_str(), nullptr, nullptr, win::SW_SHOW) <= 32)
    win::MessageBox(m_hwnd, L"There was an error opening the download page.", L"Error",
                    win::MB_OK | win::MB_TOPMOST);
}

void CRavensightDlg::OnUpdateChecked(int result) {
  // The program's own checks (at start-up, on the interval) say nothing.
  if (!m_updateCheckAsked) return;
  m_updateCheckAsked = false;
  UpdateCheckReport::Show(m_hwnd, result);
}

void CRavensightDlg::OnUpdateFound() {
  const bool asked = m_updateCheckAsked;
  m_updateCheckAsked = false;
  if (!m_updateFoundDialog) m_updateFoundDialog = std::make_unique<CUpdateFoundDlg>();
  if (m_updateFoundDialog->IsWindow()) {
    // Still open: the user who asked again gets it in front.
    if (asked) {
      m_updateFoundDialog->raise();
      m_updateFoundDialog->activateWindow();
    }
    return;
  }
  m_updateFoundDialog->Create(m_hwnd, this);
  m_updateFoundDialog->show();
}

void CRavensightDlg::OnCloseUpdateFound() {
  // The dialog's window is gone by the time this posted message arrives.
  m_updateFoundDialog.reset();
}

void CRavensightDlg::OnTaskbarCreated() {
  if (MultipleServerManager* manager = MultipleServerManager::GetInstance()) manager->OnTaskbarCreated();
}
