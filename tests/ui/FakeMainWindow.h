// A main window for pane and tree tests: a QWidget the panes live in, a
// message window that records what the panes send it, and scripted answers
// to the operations of IMainWindow.
#pragma once

#include "RVServices/IObserver.h"
#include "panes/IMainWindow.h"
#include "panes/PaneMessages.h"
#include "panes/RVPaneSelection.h"
#include "support/WindowThread.h"
#include "win/prompter.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// As an IObserver it can follow the pane selection through FollowSelection.
class FakeMainWindow : public IMainWindow, public IObserver {
 public:
  // The handler is the message window's procedure. It records what panes send to the main window
  // and passes every other message to the default procedure.
  FakeMainWindow()
      : m_handler([this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
          // While suppression is above zero, the apply and reset enable messages leave the flags
          // unchanged. They are still added to received.
          if (m == RVHM_APPLYENABLE && !suppression) applyEnabled = w != 0;
          if (m == RVHM_RESETENABLE && !suppression) resetEnabled = w != 0;
          // wParam points to the server's RVHandle, which is copied at once.
          if (m == RVHM_PINGSTARTED) pingStarted.push_back(*reinterpret_cast<RVHandle*>(w));
          // Ping-done messages reach onPingDone and then fall through to DefWindowProc. They are
          // never added to received.
          if (m == RVHM_PINGDONE && onPingDone) onPingDone(w, l);
          if (m == RVHM_APPLYENABLE || m == RVHM_RESETENABLE || m == RVHM_PINGSTARTED) {
            received.push_back({m, w});
            return 0;
          }
          return win::DefWindowProc(h, m, w, l);
        }),
        m_window(rvtest::MakeHandlerWindow(&m_handler)) {
    widget.resize(400, 300);
  }
  // The fake unregisters only if FollowSelection registered it. The window is destroyed last.
  ~FakeMainWindow() {
    if (m_following) RVPaneSelection::GetInstance()->Unregister(this, RVPaneSelection::PaneSelectionChanged);
    win::DestroyWindow(m_window);
  }

  // As the main window does on a new selection: tells the selected pane its
  // server (RVPN_SERVERCHANGED, flags 3) with the enable messages ignored.
  void FollowSelection() {
    m_following = true;
    RVPaneSelection::GetInstance()->Register(this, RVPaneSelection::PaneSelectionChanged);
  }
  void Notify(Subject*, const Aspect&) override {
    RVPaneSelection* sel = RVPaneSelection::GetInstance();
    // shown and selectedServers count every notification, including those with no pane to tell.
    ++shown;
    selectedServers.push_back(sel->GetServer());
    if (!sel->GetPane() || !sel->GetPane()->GetWindow()) return;
    // SendMessage runs the pane's handling synchronously, so any enable messages the pane sends
    // while it loads the server are ignored.
    ++suppression;
    win::SendMessage(sel->GetPane()->GetWindow(), RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(sel->GetServer()),
                     RVPN_FLAG_SHOWN);
    --suppression;
  }
  // The unsaved-changes question as the main window asks it, through the
  // prompter; Yes applies, No resets the selected pane.
  int AskAsMainWindow() {
    // With nothing to apply or reset, there is no question and the result is 0.
    if (!applyEnabled && !resetEnabled) return 0;
    const int answer = win::MessageBox(nullptr, L"Changed Settings have not been applied.\nWould you like to save these changes?",
                                       L"Unsaved Changes Detected", win::MB_YESNOCANCEL | win::MB_ICONQUESTION);
    // Any answer other than Yes or No, such as Cancel, returns 1 and leaves the pane untouched.
    if (answer != win::IDYES && answer != win::IDNO) return 1;
    IRVPane* pane = RVPaneSelection::GetInstance()->GetPane();
    // Yes sends RVPN_APPLY and No sends RVPN_RESET to the selected pane, if it has a window.
    if (pane && pane->GetWindow()) win::SendMessage(pane->GetWindow(), answer == win::IDYES ? RVPN_APPLY : RVPN_RESET, 0, 0);
    return 0;
  }
  FakeMainWindow(const FakeMainWindow&) = delete;
  FakeMainWindow& operator=(const FakeMainWindow&) = delete;

  win::HWND GetWindow() override { return m_window; }
  QWidget* GetPaneParent() override { return &widget; }
  int CheckUnsavedChanges() override {
    ++questions;
    // Without onCheck every check reports 0.
    return onCheck ? onCheck() : 0;
  }
  void EnableUpdate(bool enable) override { updateEnabled.push_back(enable); }
  // Sets both flags directly, whatever the suppression count.
  void EnableApplyReset(bool enable) override { applyEnabled = resetEnabled = enable; }
  int ChangeSelectedServerType(ServerPlugin* plugin) override {
    typeChanges.push_back(plugin);
    // Without a callback the type change reports 1.
    return onChangeType ? onChangeType(plugin) : 1;
  }
  int SetSelectedServerMonitoring(bool start) override {
    monitoring.push_back(start);
    // Without onMonitoring the call reports 1.
    return onMonitoring ? onMonitoring(start) : 1;
  }
  void UpdateServerTitle() override {
    ++retitles;
    if (onRetitle) onRetitle();
  }
  void SetTitle(const std::wstring& text) override { title = text; }
  void ShowMainWindow(bool show) override { shownOrHidden.push_back(show); }
  void PauseProgress() override {
    ++pauses;
    // After a pause, IsProgressRunning reports false until a test sets progressRunning again.
    progressRunning = false;
  }
  bool IsProgressRunning() override { return progressRunning; }
  // Recorded; handed to onAddServer (a tree, say) when set.
  QTreeWidgetItem* AddServerToTree(std::shared_ptr<MonitoredServerInfo> info) override {
    addedServers.push_back(info);
    return onAddServer ? onAddServer(std::move(info)) : nullptr;
  }
  void AddServerChildren(QTreeWidgetItem* node, IManagedPlugin* plugin) override {
    childrenAdded.push_back(plugin);
    if (onAddChildren) onAddChildren(node, plugin);
  }

  QWidget widget;
  bool applyEnabled = false;
  bool resetEnabled = false;
  bool progressRunning = false;
  int questions = 0;
  int shown = 0;
  // A counter rather than a flag, so nested suppressed sends only end at the outermost one.
  int suppression = 0;
  int retitles = 0;
  int pauses = 0;
  std::wstring title;
  std::vector<bool> updateEnabled;
  std::vector<bool> monitoring;
  std::vector<bool> shownOrHidden;  // ShowMainWindow calls
  std::vector<ServerPlugin*> typeChanges;
  std::vector<RVHandle> pingStarted;
  // Raw pointers as GetServer returns them; they are only valid while those servers exist.
  std::vector<MonitoredServerInfo*> selectedServers;  // with FollowSelection
  // The message number and wParam of each recorded apply-enable, reset-enable and ping-started
  // message, in the order they arrived.
  std::vector<std::pair<win::UINT, win::WPARAM>> received;
  std::function<int()> onCheck;
  std::function<int(ServerPlugin*)> onChangeType;
  std::function<int(bool)> onMonitoring;
  std::function<void()> onRetitle;
  std::vector<std::shared_ptr<MonitoredServerInfo>> addedServers;
  std::vector<IManagedPlugin*> childrenAdded;
  std::function<QTreeWidgetItem*(std::shared_ptr<MonitoredServerInfo>)> onAddServer;
  std::function<void(QTreeWidgetItem*, IManagedPlugin*)> onAddChildren;
  // RVHM_PINGDONE of the plug-ins (wParam: the server's handle, lParam: flags).
  std::function<void(win::WPARAM, win::LPARAM)> onPingDone;

 private:
  rvtest::Handler m_handler;
  win::HWND m_window;
  bool m_following = false;
};
