// Showing the selected pane, placing it, and the Apply/Reset contract with
// the panes: the buttons are the one record of unsaved changes.
#include "main/CRavensightDlg.h"

#include "RVHostApi/RVPluginMessages.h"
#include "main/BannerLabel.h"
#include "main/MainWindowMessages.h"
#include "main/ProgressStrip.h"
#include "panes/CPluginPane.h"
#include "panes/PaneMessages.h"
#include "panes/PaneWidgets.h"
#include "panes/RVHostPane.h"
#include "panes/RVPaneSelection.h"
#include "plugins/ServerPluginBase.h"
#include "servers/IManagedData.h"
#include "servers/MonitoredServerInfo.h"
#include "tree/CRavensightTreeDlg.h"
#include "win/prompter.h"
#include "win/qt/bridge.h"
#include "win/resource.h"
#include "win/window.h"

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

using namespace mainwnd;

namespace {

bool IsBusy(MonitoredServerInfo* server) { return server && server->data && server->data->IsBusy(); }

}  // namespace

win::HWND CRavensightDlg::SelectedPaneWindow() const {
  IRVPane* pane = RVPaneSelection::GetInstance()->GetPane();
  return pane ? pane->GetWindow() : nullptr;
}

void CRavensightDlg::ShowSelectedPane() {
  RVPaneSelection* selection = RVPaneSelection::GetInstance();
  MonitoredServerInfo* server = SelectedServer();
  IRVPane* pane = selection->GetPane();

  if (!pane) {
    win::HWND about = AboutPaneWindow();
    SetTitle(ProgramString(110));
    if (about) {
      PlacePane(about);
      if (QWidget* widget = win::qt::WidgetFromWindow(about)) widget->show();
    }
    if (m_shownPaneWindow && m_shownPaneWindow != about)
      if (QWidget* widget = win::qt::WidgetFromWindow(m_shownPaneWindow)) widget->hide();
    m_shownPaneWindow = about;
    m_apply->hide();
    m_reset->hide();
    EnableUpdate(false);
    update();
    return;
  }

  m_update->setVisible(server != nullptr);
  SetResizableMode(pane->IsResizable());
  if (const std::wstring* name = pane->GetName()) SetTitle(*name);
  // A server's own node shares one Status pane among all servers, whose name
  // is the one last set: the banner names the selected server instead.
  if (server && m_tree) {
    QTreeWidgetItem* current = m_tree->ServerTree()->currentItem();
    if (current && !current->parent()) SetTitle(current->text(0).toStdWString());
  }

  const int mode = pane->GetButtonMode();
  if (mode == 2 || mode == 3) {
    m_apply->show();
    m_reset->show();
  } else if (mode == 1) {
    m_apply->hide();
    m_reset->hide();
  }
  EnableUpdate(server && server->plugin && !IsBusy(server));

  win::HWND window = pane->GetWindow();
  if (window) {
    PlacePane(window);
    ++m_buttonEnableSuppression;
    if (pane->GetOwnerKind() == RV_PANEOWNER_PLUGIN) {
      auto* wrapper = dynamic_cast<CPluginPane*>(pane);
      if (wrapper && wrapper->GetPlugin() && server) wrapper->GetPlugin()->ShowInPane(&server->handle, pane);
    } else {
      win::SendMessage(window, RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(server), 3);
    }
    --m_buttonEnableSuppression;
    if (QWidget* widget = win::qt::WidgetFromWindow(window)) widget->show();
  }
  if (m_shownPaneWindow && m_shownPaneWindow != window)
    if (QWidget* widget = win::qt::WidgetFromWindow(m_shownPaneWindow)) widget->hide();

  if (server) {
    if (IsBusy(server) && !m_progress->IsRunning()) {
      PostPingStarted(m_hwnd, server->handle);
    } else if (!IsBusy(server) && m_progress->IsRunning()) {
      m_progress->Stop();
      if (server->plugin) EnableUpdate(true);
    }
  }
  m_shownPaneWindow = window;
  update();
}

void CRavensightDlg::PlacePane(win::HWND paneWindow) {
  QWidget* widget = win::qt::WidgetFromWindow(paneWindow);
  if (!widget) return;
  // A plug-in's pane becomes a child of the pane area on first show and
  // stays one; the host's panes are made there.
  if (widget->parentWidget() != m_paneFrame) {
    const bool visible = widget->isVisible();
    widget->setParent(m_paneFrame, Qt::Widget);
    widget->setVisible(visible);
  }
  widget->setGeometry(m_paneFrame->rect());
}

bool CRavensightDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_paneFrame && event->type() == QEvent::Resize && m_shownPaneWindow)
    PlacePane(m_shownPaneWindow);
  return QWidget::eventFilter(watched, event);
}

int CRavensightDlg::CheckUnsavedChanges() {
  if (!m_apply->isEnabledTo(this) && !m_reset->isEnabledTo(this)) return 0;
  const int answer = win::MessageBox(
      m_hwnd, L"Changed Settings have not been applied.\nWould you like to save these changes?",
      L"Unsaved Changes Detected", win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
  if (answer == win::IDYES) {
    win::SendMessage(m_shownPaneWindow, RVPN_APPLY, 0, 0);
    // A pane of ours that refused its values (and said why) keeps them:
    // leaving it now would throw away what the user typed.
    if (const auto* pane = dynamic_cast<const RVHostPane*>(RVPaneSelection::GetInstance()->GetPane());
        pane && pane->IsDirty())
      return 1;
  } else if (answer == win::IDNO) {
    win::SendMessage(m_shownPaneWindow, RVPN_RESET, 0, 0);
  } else {
    return 1;
  }
  // The pane is about to change: the tree, where the user goes on.
  FocusPaneOrTree(false);
  return 0;
}

void CRavensightDlg::FocusPaneOrTree(bool pane) {
  // Apply and Reset go grey once used, and Qt would hand their focus on
  // along the chain to Quit, where the next Space or Enter quits.
  QWidget* shown = pane ? win::qt::WidgetFromWindow(m_shownPaneWindow) : nullptr;
  if (shown && shown->isVisible()) {
    QWidget* focus = QApplication::focusWidget();
    if (focus && shown->isAncestorOf(focus) && focus->isEnabled() && focus->isVisible()) return;
    for (QWidget* w = shown->nextInFocusChain(); w && w != shown; w = w->nextInFocusChain()) {
      if (shown->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
        w->setFocus(Qt::OtherFocusReason);
        return;
      }
    }
  }
  if (!m_tree) return;
  QTreeWidget* tree = IsServerTabShown() ? m_tree->ServerTree() : m_tree->SettingsTree();
  if (tree->isVisible()) tree->setFocus(Qt::OtherFocusReason);
}

void CRavensightDlg::OnApply() {
  win::HWND window = SelectedPaneWindow();
  if (!RVPaneSelection::GetInstance()->GetPane()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  win::SendMessage(window, RVPN_APPLY, 0, 0);
  FocusPaneOrTree(true);
  QApplication::restoreOverrideCursor();
}

void CRavensightDlg::OnReset() {
  if (!RVPaneSelection::GetInstance()->GetPane()) return;
  win::SendMessage(SelectedPaneWindow(), RVPN_RESET, 0, 0);
  FocusPaneOrTree(true);
}

void CRavensightDlg::OnEnableMessage(win::UINT msg, bool enable) {
  if (m_buttonEnableSuppression) return;
  if (msg == RVHM_APPLYENABLE || msg == RVHM_PLUGINAPPLYENABLE) m_apply->setEnabled(enable);
  else m_reset->setEnabled(enable);
}
