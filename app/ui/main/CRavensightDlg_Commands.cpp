// The window menu's commands, help and the update check's announcements.
#include "main/CRavensightDlg.h"

#include "RVServices/QFRegTool.h"
#include "main/MainWindowMessages.h"
#include "servers/MultipleServerManager.h"
#include "update/CUpdateFoundDlg.h"
#include "update/SilentUpdateCheckThread.h"
#include "update/UpdateCheckReport.h"
#include "win/module.h"
#include "win/prompter.h"
#include "win/shell.h"
#include "win/window.h"

#include <sys/wait.h>

#include <chrono>

using namespace mainwnd;

void CRavensightDlg::OnSysCommand(win::WPARAM command) {
  if (command == SC_CHECKFORUPDATE) {
    CheckForUpdateNow();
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

namespace {

std::wstring HelpPage() { return win::GetProgramFolder() + L"/help/index.html"; }

void ReportHelpNotOpened(win::HWND owner, const std::wstring& why) {
  win::MessageBox(owner, L"There was an error opening the help file." + why + L" Open \"" + HelpPage() +
                             L"\" in a web browser.",
                  L"Error", win::MB_OK | win::MB_TOPMOST);
}

}  // namespace

void CRavensightDlg::Help() {
  const win::HWND window = m_hwnd;
  const auto started = std::chrono::steady_clock::now();
  // xdg-open without a browser or desktop handler gives up at once with an
  // error status; a browser that fails long after it was opened is no
  // failure to open the help.
  const std::intptr_t result = win::OpenDocument(HelpPage(), [window, started](int status) {
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return;
    if (std::chrono::steady_clock::now() - started > std::chrono::seconds(30)) return;
    win::PostMessage(window, WM_RV_HELP_NOT_SHOWN, static_cast<win::WPARAM>(WEXITSTATUS(status)), 0);
  });
  if (result > 32) return;
  if (result != win::SE_ERR_NOASSOC) {
    win::MessageBox(m_hwnd, L"There was an error opening the help file.", L"Error", win::MB_OK | win::MB_TOPMOST);
    return;
  }
  // The file is there but nothing can show it: say where it is.
  const std::wstring opener = win::DocumentOpener();
  ReportHelpNotOpened(m_hwnd, L" No program to open it could be started (" + opener +
                                  (opener == L"xdg-open" ? L", of the package xdg-utils" : L"") + L").");
}

void CRavensightDlg::OnHelpNotShown(int status) {
  ReportHelpNotOpened(m_hwnd, L" " + win::DocumentOpener() + L" found no program to show it (it ended with exit status " +
                                  std::to_wstring(status) + L").");
}

void CRavensightDlg::CheckForUpdateNow() {
  // Nothing is ever downloaded or installed here: once a newer version has
  // been announced, this opens its download page ("DownloadURL" of the key
  // "SoftwareUpdate"); before that it asks for a check now, which announces
  // a newer version through the update-found dialog, or tells what it found.
  if (!m_updateOffered) {
    m_updateCheckAsked = true;
    SilentUpdateCheckThread::GetInstance()->CheckNow();
    return;
  }
  std::wstring url;
  QFRegTool reg;
  if (reg.OpenKey(L"SoftwareUpdate") == 0) reg.GetStr(L"DownloadURL", url);
  reg.CloseKey();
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
  m_updateOffered = true;
  m_updateCheckAsked = false;
  if (!m_updateFoundDialog) m_updateFoundDialog = std::make_unique<CUpdateFoundDlg>();
  if (m_updateFoundDialog->IsWindow()) return;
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
