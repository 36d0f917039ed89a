// The engine's side of the window: refresh ticks, ping start and done, the
// progress strip, the Update button and monitoring of the selected server.
#include "main/CRavensightDlg.h"

#include "RVHostApi/RVPluginMessages.h"
#include "host/EngineHost.h"
#include "icons/MultipleIconManager.h"
#include "main/MainWindowMessages.h"
#include "main/ProgressStrip.h"
#include "panes/PaneMessages.h"
#include "panes/RVPaneSelection.h"
#include "servers/IManagedData.h"
#include "servers/IManagedSettings.h"
#include "servers/MonitoredServerInfo.h"
#include "servers/MultipleServerManager.h"
#include "servers/ServerTexts.h"
#include "tree/CRavensightTreeDlg.h"
#include "win/prompter.h"
#include "win/window.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include <boost/algorithm/string/replace.hpp>

using namespace mainwnd;

void CRavensightDlg::OnPingStarted(win::WPARAM server) {
  auto* handle = reinterpret_cast<const RVHandle*>(server);
  if (handle) StartProgressFor(*handle);
}

void CRavensightDlg::StartProgressFor(const RVHandle& server) {
  if (!IsServerTabShown()) return;
  MonitoredServerInfo* selected = SelectedServer();
  if (!selected || !(selected->handle == server) || m_progress->IsRunning()) return;
  // A ping-started can be handled after that ping's ping-done; the strip
  // would then run until the next one.
  if (!selected->data || !selected->data->IsBusy()) return;
  m_progress->Start();
  EnableUpdate(false);
  if (m_shownPaneWindow) win::PostMessage(m_shownPaneWindow, RVPN_BUSYCHANGED, 0, 0);
}

void CRavensightDlg::OnPingDone(win::WPARAM server, win::LPARAM flags) {
  auto* pointer = reinterpret_cast<const RVHandle*>(server);
  if (!pointer) return;
  const RVHandle handle = *pointer;  // the record behind it may go meanwhile
  const bool complete = PingDoneEndsPing(flags);
  // The engine's ping-done work first, then what the window shows.
  EngineHost::HandleMessage(RVHM_PINGDONE, server, flags);
  MonitoredServerInfo* selected = SelectedServer();
  IRVPane* pane = RVPaneSelection::GetInstance()->GetPane();
  if (!pane || !selected || !(selected->handle == handle)) return;
  if (complete) {
    if (selected->data) selected->data->SetBusy(false);
    // The controls follow the idle server whether or not the strip ran: its
    // ping-started may still be queued behind this, or came before the pane
    // was shown.
    m_progress->Stop();
    EnableUpdate(true);
    if (m_shownPaneWindow)
      win::PostMessage(m_shownPaneWindow, RVPN_BUSYCHANGED, reinterpret_cast<win::WPARAM>(selected), 0);
  }
  if (win::HWND window = pane->GetWindow())
    win::SendMessage(window, RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(selected), flags);
}

void CRavensightDlg::PauseProgress() {
  if (!m_progress->IsRunning()) return;
  m_progress->Stop();
  EnableUpdate(true);
}

void CRavensightDlg::EnableUpdate(bool enable) {
  m_update->setEnabled(enable);
  for (QAction* action : m_windowMenu->actions())
    if (action->data().toULongLong() == SC_UPDATE) action->setEnabled(enable);
}

void CRavensightDlg::RefreshSelected() {
  MonitoredServerInfo* server = SelectedServer();
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  if (!server || !manager) return;
  int hint = server->index;
  manager->RefreshNow(server->handle, &hint);
}

void CRavensightDlg::OnUpdateClicked() {
  if (CheckUnsavedChanges()) return;
  RefreshSelected();
}

int CRavensightDlg::SetSelectedServerMonitoring(bool start) {
  MonitoredServerInfo* server = SelectedServer();
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  if (!server || !server->settings || !manager) return 1;
  server->settings->ReadLock();
  const bool monitoring = server->settings->IsMonitoring();
  const std::wstring name = server->settings->GetUserSetServerName();
  server->settings->ReadUnlock();
  if (monitoring == start) return 1;
  int hint = server->index;
  // The tree paints a server's colour from its monitoring state.
  if (m_tree) m_tree->ServerTree()->viewport()->update();
  if (!start) return manager->StopMonitoring(server->handle, &hint);
  const int result = manager->StartMonitoring(server->handle, &hint);
  if (result == RV_FAIL) {
    const std::wstring text = L"You have reached your limit of " +
                              std::to_wstring(MultipleIconManager::kIconIdCount) + L" monitored servers";
    win::MessageBox(nullptr, text, L"Error", win::MB_OK);
  } else if (result == RV_LOCKED) {
    // A server without a plug-in cannot be monitored.
    std::wstring text = ServerTexts::kMonitorNoPlugin;
    boost::replace_all(text, L"%s", name);
    win::MessageBox(nullptr, text, ServerTexts::kStartErrorTitle, win::MB_OK | win::MB_ICONERROR);
  }
  return result;
}
