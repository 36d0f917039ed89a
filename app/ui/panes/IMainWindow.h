// What the server tree and the panes ask of the main window. The main window
// implements it; tests use a fake.
#pragma once

#include "win/types.h"

#include <memory>
#include <string>

class IManagedPlugin;
class QTreeWidgetItem;
class QWidget;
class ServerPlugin;
struct MonitoredServerInfo;

class IMainWindow {
 public:
  // The main window's message window: the panes send RVHM_APPLYENABLE and
  // RVHM_RESETENABLE to it, RVHM_PINGSTARTED is posted to it.
  virtual win::HWND GetWindow() = 0;
  // The widget the panes are children of (placed over the pane frame).
  virtual QWidget* GetPaneParent() = 0;

  // Before anything that leaves the shown pane: 0 go on, non-zero the user
  // cancelled. On Yes or No the shown pane was sent RVPN_APPLY or RVPN_RESET.
  virtual int CheckUnsavedChanges() = 0;
  // The Update button and the system menu's "&Update".
  virtual void EnableUpdate(bool enable) = 0;
  // Disables (or enables) Apply and Reset directly, whatever the suppression.
  virtual void EnableApplyReset(bool enable) = 0;
  // Switches the selected server to another plug-in (null: none); the tree's
  // result.
  virtual int ChangeSelectedServerType(ServerPlugin* plugin) = 0;
  // Starts or stops monitoring the selected server; 1 on success, otherwise
  // the main window has told the user.
  virtual int SetSelectedServerMonitoring(bool start) = 0;
  // The tree retitles the selected server's node from its settings.
  virtual void UpdateServerTitle() = 0;
  // The banner's text; the window is redrawn.
  virtual void SetTitle(const std::wstring& title) = 0;
  // Shows the window (restored, in front) or hides it to the tray; either
  // is remembered as "ShowMainDialog".
  virtual void ShowMainWindow(bool show) = 0;
  // The progress animation: stopped while the settings tab is shown.
  virtual void PauseProgress() = 0;
  virtual bool IsProgressRunning() = 0;
  // A server node in the server tree for the record, which the tree keeps
  // (null when the tree has none), and the nodes of its plug-in below it.
  virtual QTreeWidgetItem* AddServerToTree(std::shared_ptr<MonitoredServerInfo> info) = 0;
  virtual void AddServerChildren(QTreeWidgetItem* node, IManagedPlugin* plugin) = 0;
  // Around many servers added at once (an import): only the last one added
  // is selected, at the end; selecting each laid out the whole tree again.
  virtual void BeginAddingServers() {}
  virtual void EndAddingServers() {}

 protected:
  ~IMainWindow() = default;
};
