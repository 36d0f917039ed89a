// The left column of the main window: a "Servers" tab with one node per
// server and the server's panes below it, and a "Settings" tab with the
// global panes. It makes the host panes, adds, deletes, reorders and
// retypes servers, and turns every change of node or tab (after the
// unsaved-changes question) into a pane selection.
//
// GUI thread only. Nodes own their proxies; all nodes of a server share the
// server's record, which stays alive while the selection or a pane holds it.
//
// Nodes are PaneNodes (a QTreeWidgetItem holding its PaneTreeProxy, and a table
// node's own pane). PaneTreeWidget asks before the current node moves (the
// unsaved-changes question comes before the change, so a Yes applies to the
// pane being left), refuses expanding a server without a plug-in, and drags
// server nodes (a press on a server node selects only when the button comes up
// without a drag). At start the servers' nodes are made apart from the view and
// added in one go; a termination request stops the build, and a tree cut short
// (or built over a load cut short) never saves its order. Closing the tree
// clears it in one reset of the model. Deleting a server asks the engine first:
// a server it keeps (busy) keeps its nodes. A refused change of server type
// (busy) puts the plug-in's nodes back; one that leaves the server without its
// plug-in shows it without one.
#pragma once

#include "panes/IMainWindow.h"
#include "panes/WidgetWindow.h"
#include "servers/MonitoredServerInfo.h"
#include "servers/ServerTexts.h"
#include "tree/HostPaneSet.h"

#include <QColor>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <map>
#include <memory>
#include <string>

class IManagedPlugin;
class PaneNode;
class PaneTreeProxy;
class PaneTreeWidget;
class QPushButton;
class QTabBar;
class QTreeWidget;
class QTreeWidgetItem;

class CRavensightTreeDlg : public QWidget {
 public:
  enum ControlId { kTabs = 1002, kServerTree = 1003, kSettingsTree = 1004, kNew = 1017, kDelete = 1016 };
  static constexpr int kServerTab = 0;
  static constexpr int kSettingsTab = 1;
  static constexpr const wchar_t* kServerOrderValue = ServerTexts::kServerOrderValue;

  CRavensightTreeDlg(IMainWindow* main, QWidget* parent,
                     HostPaneFactories panes = HostPaneFactories::Program());
  ~CRavensightTreeDlg() override;
  CRavensightTreeDlg(const CRavensightTreeDlg&) = delete;
  CRavensightTreeDlg& operator=(const CRavensightTreeDlg&) = delete;

  win::HWND GetWindow() const { return m_window.Get(); }
  HostPaneSet& Panes() { return m_panes; }
  QTreeWidget* ServerTree() const;
  QTreeWidget* SettingsTree() const;

  bool CreateServerPanes() { return m_panes.CreateServerPanes(); }
  void DestroyServerPanes() { m_panes.DestroyServerPanes(); }
  void BuildSettingsTree();
  // Stops at a termination request; the order is then never saved.
  void BuildServerTree();
  // The About pane's window, made on first call; null without one.
  win::HWND GetAboutWindow();

  // A top-level node for the server (null info: an empty Status node) with
  // its four fixed panes; null when the Status pane does not exist.
  QTreeWidgetItem* AddServerNode(std::shared_ptr<MonitoredServerInfo> info);
  // Between these, a server node added is selected only at the end (the last).
  void BeginAddingServers();
  void EndAddingServers();
  // The plug-in's nodes: tables, Join, Buddies, its panes. Nothing without one.
  void AddServerChildren(QTreeWidgetItem* serverNode, IManagedPlugin* plugin);
  // 1 done (also for no node); 0 when the engine kept the server, which then
  // keeps its node and its pane nodes.
  int DeleteServerNode(bool deleteServer, QTreeWidgetItem* node);
  // The engine's result; 0 without a selected server.
  int ChangeSelectedServerType(ServerPlugin* plugin);
  void UpdateSelectedServerTitle();
  int SelectServer(const RVHandle& server);
  int FindServer(const RVHandle& server, PaneTreeProxy** proxy, MonitoredServerInfo** info);
  void ShowAboutPage();
  void SaveServerOrder();
  int GetCurrentTab() const { return m_currentTab; }
  void EnsureSelectionVisible();
  void ShowServerTree(bool show);
  // The New button's work.
  void AddServer();
  // The text colour of a server node: green monitored, red not, invalid
  // (the default) without a plug-in or for other nodes.
  QColor NodeTextColour(QTreeWidgetItem* node) const;

 private:
  QTreeWidget* TreeOfTab(int index) const;
  // A node of `tree` under parent (null: top level; no tree either: in no
  // tree yet) at position (-1: last); null for a pane that does not exist.
  PaneNode* AddPaneNode(QTreeWidget* tree, QTreeWidgetItem* parent, IRVPane* pane,
                        const std::shared_ptr<MonitoredServerInfo>& info, int position,
                        std::unique_ptr<RVPaneProxy> owned = nullptr);
  // A server's node with its fixed panes' nodes, in no tree yet; null when
  // the Status pane does not exist.
  PaneNode* MakeServerNode(const std::shared_ptr<MonitoredServerInfo>& info);
  void SelectNode(QTreeWidgetItem* node, bool withServer);
  void SetServerImage(QTreeWidgetItem* node, IManagedPlugin* plugin);
  void OnTabChanged(int index);
  void SwitchTab(int index);
  void OnDelete();
  bool VetoExpand(QTreeWidgetItem* node) const;
  void DropServerNode(QTreeWidgetItem* dragged, QTreeWidgetItem* hit, bool movingUp);
  // The server's plug-in-dependent nodes and image as its plug-in is now;
  // when it changed, also expansion, monitoring and Update.
  void ShowPluginState(QTreeWidgetItem* node, const std::shared_ptr<MonitoredServerInfo>& info, bool changed);

  IMainWindow* m_main;
  HostPaneSet m_panes;
  QTabBar* m_tabs = nullptr;
  PaneTreeWidget* m_serverTree = nullptr;
  PaneTreeWidget* m_settingsTree = nullptr;
  QPushButton* m_new = nullptr;
  QPushButton* m_delete = nullptr;
  int m_addingServers = 0;
  // While the tree is built or servers are added as a batch, each plug-in's
  // image converted once, not for every server, and each pane node's text
  // made once (null otherwise: icons may change between calls).
  struct BuildCache {
    std::map<win::HICON, QIcon> images;
    std::map<std::wstring, QString> texts;
  };
  BuildCache* m_cache = nullptr;
  BuildCache m_batchCache;
  QTreeWidgetItem* m_lastAdded = nullptr;  // to select when the adding ends
  bool m_cutShort = false;                 // the build stopped at a termination request
  int m_currentTab = kServerTab;
  int m_shownTab = kServerTab;  // the bar's index before its last change
  bool m_askOnSelChange = true;
  bool m_tabGuard = false;
  WidgetWindow m_window;
};
