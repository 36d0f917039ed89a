// The window menu's commands, help, the program's tray icon and the update
// check's announcements.
#include "main/CRavensightDlg.h"

#include "RVServices/QFRegTool.h"
#include "main/MainWindowMessages.h"
#include "servers/MultipleServerManager.h"
#include "update/CUpdateFoundDlg.h"
#include "update/SilentUpdateCheckThread.h"
#include "win/module.h"
#include "win/prompter.h"
#include "win/shell.h"
#include "win/window.h"

#include <QCursor>
#include <QMenu>

using namespace mainwnd;

namespace {

// Tray menu command ids.
constexpr int kTrayMinimize = 2126;
constexpr int kTrayRestore = 2128;
constexpr int kTrayQuit = 2130;
constexpr int kTrayUpdate = 2132;
constexpr int kTrayAbout = 2134;
constexpr int kTrayHelp = 2136;

}  // namespace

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

void CRavensightDlg::Help() {
  const std::wstring path = win::GetProgramFolder() + L"/help/index.html";
  if (win::ShellExecute(nullptr, nullptr, path.c_str(), nullptr, nullptr, win::SW_HIDE) <= 32)
    win::MessageBox(m_hwnd, L"There was an error opening the help file.", L"Error",
                    win::MB_OK | win::MB_TOPMOST);
}

void CRavensightDlg::CheckForUpdateNow() {
  // Nothing is ever downloaded or installed here: once a newer version has
  // been announced, this opens its download page ("DownloadURL" of the key
  // "SoftwareUpdate"); before that it asks for a check now, which announces
  // a newer version through the update-found dialog.
  if (!m_updateOffered) {
    SilentUpdateCheckThread::GetInstance()->CheckNow();
    return;
  }
  std::wstring url;
  QFRegTool reg;
  if (reg.OpenKey(L"SoftwareUpdate") == 0) reg.GetStr(L"DownloadURL", url);
  reg.CloseKey();
  const bool web = url.rfind(L"https://", 0) == 0 || url.rfind(L"http://", 0) == 0;
  if (!web || win::ShellExecute(nullptr, nullptr, url.c_str(), nullptr, nullptr, win::SW_SHOW) <= 32)
    win::MessageBox(m_hwnd, L"There was an error opening the download page.", L"Error",
                    win::MB_OK | win::MB_TOPMOST);
}

void CRavensightDlg::OnUpdateFound() {
  m_updateOffered = true;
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

void CRavensightDlg::OnTrayIcon(win::UINT msg, win::LPARAM mouse) {
  if (mouse == win::WM_LBUTTONDBLCLK) {
    if (msg != WM_RV_MAIN_TRAY_ICON) SelectServerByIconId(static_cast<int>(msg));
    ShowMainWindow(true);
  } else if (mouse == win::WM_RBUTTONUP) {
    ShowTrayMenu(QCursor::pos());
  }
}

void CRavensightDlg::DestroyTrayMenu() {
  delete m_trayMenu;
  m_trayMenu = nullptr;
}

void CRavensightDlg::ShowTrayMenu(const QPoint& at) {
  raise();
  DestroyTrayMenu();
  m_trayMenu = new QMenu;
  m_trayMenu->setObjectName("trayMenu");
  auto add = [this](int id, const char* text, bool enabled) {
    QAction* action = m_trayMenu->addAction(text);
    action->setObjectName(QString("tray%1").arg(id));
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, [this, id] { OnTrayCommand(id); });
  };
  add(kTrayMinimize, "Minimize", isVisible());
  add(kTrayRestore, "Restore", !isVisible());
  m_trayMenu->addSeparator();
  add(kTrayAbout, "About", true);
  add(kTrayHelp, "Help", true);
  m_trayMenu->addSeparator();
  add(kTrayQuit, "Quit", true);
  m_trayMenu->addSeparator();
  add(kTrayUpdate, "Update", true);
  m_trayMenu->popup(at + QPoint(10, -m_trayMenu->sizeHint().height() / 2));
}

void CRavensightDlg::OnTrayCommand(int id) {
  switch (id) {
    case kTrayMinimize:
      ShowMainWindow(false);
      break;
    case kTrayRestore:
      ShowMainWindow(true);
      break;
    case kTrayQuit:
      Quit();
      break;
    case kTrayUpdate:
      RefreshSelected();
      break;
    case kTrayAbout:
      ShowMainWindow(true);
      ShowAboutPage();
      break;
    case kTrayHelp:
      Help();
      break;
    default:
      break;
  }
  if (m_trayMenu) m_trayMenu->deleteLater();
  m_trayMenu = nullptr;
}
