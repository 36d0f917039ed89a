// Start-up, showing and hiding, Quit and destruction.
#include "main/CRavensightDlg.h"

#include "RVServices/QFRegTool.h"
#include "main/MainWindowMessages.h"
#include "main/ProgressStrip.h"
#include "panes/BusyGuiScope.h"
#include "panes/WidgetWindow.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVAppSettings.h"
#include "update/CUpdateFoundDlg.h"
#include "update/SilentUpdateCheckThread.h"
#include "win/qt/bridge.h"
#include "win/resource.h"
#include "win/prompter.h"
#include "win/shutdown.h"
#include "win/tray.h"
#include "win/window.h"

#include <QCoreApplication>
#include <QPushButton>

#include <utility>

using namespace mainwnd;

void CRavensightDlg::Initialize() {
  ++m_buttonEnableSuppression;
  setWindowTitle(QString::fromStdWString(m_title));
  if (win::HICON icon = win::LoadIcon(nullptr, 101)) setWindowIcon(win::qt::ToQIcon(icon));
  CreateTree();
  LoadPlacement();
  CreateServerPanes();
  EnableUpdate(false);
  if (MultipleServerManager* manager = MultipleServerManager::GetInstance()) manager->LoadServers();
  BuildTrees();
  ShowSelectedPane();
  ShowServerTree();
  --m_buttonEnableSuppression;

  SilentUpdateCheckThread* updates = SilentUpdateCheckThread::GetInstance();
  updates->SetNotifyWindow(m_hwnd);
  RVAppSettings* settings = RVAppSettings::GetInstance();
  settings->BeginRead();
  if (settings->IsEnabled()) {
    updates->CheckNow();
    updates->SetInterval(settings->GetInterval());
  } else {
    updates->SetInterval(UPDATE_INTERVAL_NEVER);
  }
  settings->EndRead();
}

void CRavensightDlg::StoreShowMainDialog(bool shown) {
  QFRegTool reg;
  if (reg.OpenKey() != 0) return;
  reg.AddDword(L"ShowMainDialog", shown ? 1 : 0);
  reg.CloseKey();
}

void CRavensightDlg::HoldShowDuringStart(std::function<void()> instead) { m_startHold = std::move(instead); }

bool CRavensightDlg::EndStartHold() {
  m_startHold = nullptr;
  return std::exchange(m_askedDuringStart, false);
}

void CRavensightDlg::ShowMainWindow(bool show) {
  if (m_startHold) {
    if (show) {
      m_askedDuringStart = true;
      m_startHold();
    }
    return;
  }
  if (!show) {
    // Without a tray no icon would bring a hidden window back: it minimises
    // as any window does, and the next start shows it.
    if (!win::IsTrayAvailable()) {
      showMinimized();
      return;
    }
    hide();
    StoreShowMainDialog(false);
    return;
  }
  if (isVisible() && !isMinimized()) {
    raise();
    activateWindow();
    return;
  }
  const bool wasHidden = !isVisible();
  showNormal();
  raise();
  activateWindow();
  if (wasHidden) StoreShowMainDialog(true);
}

void CRavensightDlg::OnStartupMessage() {
  // Another start of the program: this one comes forward instead.
  ShowMainWindow(true);
}

void CRavensightDlg::Quit() {
  if (m_quitting) return;
  if (BusyGuiScope::Active()) {
    // Work below on the stack (an import) uses the window: it stops at its
    // next step and is undone, and the window quits after it, asking
    // nothing, as at a termination.
    win::BeginShutdown();
    win::PostMessage(m_hwnd, WM_RV_TERMINATE, 0, 0);
    return;
  }
  if (win::OpenPrompts() > 0) {
    // A question or chooser waits inside some pane's work, which must not
    // lose its window: the prompt is closed as cancelled, and the quit
    // comes again once the last prompt has ended and that work has
    // returned (posted then, not polled meanwhile).
    win::CloseOpenPrompts();
    if (!m_quitAfterPrompts) {
      m_quitAfterPrompts = true;
      const win::HWND hwnd = m_hwnd;
      win::AfterOpenPrompts([hwnd] { win::PostMessage(hwnd, WM_RV_QUIT_AFTER_PROMPTS, 0, 0); });
    }
    return;
  }
  if (!m_terminating && CheckUnsavedChanges()) return;
  m_quitting = true;
  // From here the quit ends the process within its bound (win/shutdown.h),
  // whatever plug-in code does; what it saves comes first.
  win::ArmQuitDeadline();
  setUpdatesEnabled(false);
  HideTree();
  SaveServerOrder();
  m_progress->Stop();
  setUpdatesEnabled(true);
  DestroyTree();
  DestroyMainWindow();
}

void CRavensightDlg::DestroyMainWindow() {
  // Before any plug-in's pane goes: plug-in code may hold the quit until
  // its deadline, and the window's place is saved by then.
  SaveWindowState();
  setUpdatesEnabled(false);
  DestroyServerPanes();
  setUpdatesEnabled(true);
  DestroyTree();
  DestroyTrayMenu();
  if (isVisible()) hide();
  BusyGuiScope::Forget(m_hwnd);
  m_window.reset();
  m_hwnd = nullptr;
  m_shownPaneWindow = nullptr;
  // The program's loop ends; tests have none running, where this is a no-op.
  QCoreApplication::exit(0);
}
