// Adding, deleting, retyping and reordering servers in the server tree.
#include "tree/CRavensightTreeDlg.h"

#include "RVServices/SaveFailure.h"
#include "data/RuntimeServerData.h"
#include "panes/CPluginPane.h"
#include "panes/PaneMessages.h"
#include "panes/RVPaneSelection.h"
#include "panes/ServerAccess.h"
#include "plugins/ManagedPlugin.h"
#include "plugins/MultiplePluginManager.h"
#include "plugins/ServerPlugin.h"
#include "servers/IManagedData.h"
#include "servers/IManagedPlugin.h"
#include "servers/IManagedSettings.h"
#include "servers/MultipleServerManager.h"
#include "tree/PaneNode.h"
#include "tree/PaneTreeWidget.h"
#include "win/prompter.h"
#include "win/qt/bridge.h"
#include "win/window.h"

#include <QApplication>
#include <QPushButton>

#include <utility>

namespace {

const RVHandle kNoPlugin("0");

// Shows the wait cursor for its scope; the destructor restores it on every return path.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

ServerPlugin* HostPlugin(IManagedPlugin* plugin) {
  // An IManagedPlugin that is not a ManagedPlugin gives null, so it counts as supporting neither
  // Buddies nor Join.
  auto* managed = dynamic_cast<ManagedPlugin*>(plugin);
  return managed ? managed->Get() : nullptr;
}

}  // namespace

void CRavensightTreeDlg::SetServerImage(QTreeWidgetItem* node, IManagedPlugin* plugin) {
  MultiplePluginManager* plugins = MultiplePluginManager::GetInstance();
  // No plug-in uses image index 0.
  const int index = plugin ? plugins->GetPluginImageIndex(plugin->GetHandle()) : 0;
  PluginImageList* images = plugins->GetImageList();
  win::HICON icon = images ? images->GetIcon(index) : nullptr;
  if (!icon) {
    node->setIcon(0, QIcon());
  } else if (m_cache) {
    auto it = m_cache->images.find(icon);
    if (it == m_cache->images.end()) it = m_cache->images.emplace(icon, win::qt::ToQIcon(icon)).first;
    node->setIcon(0, it->second);
  } else {
    node->setIcon(0, win::qt::ToQIcon(icon));
  }
}

PaneNode* CRavensightTreeDlg::MakeServerNode(const std::shared_ptr<MonitoredServerInfo>& info) {
  RVHostPane* status = m_panes.Get(HostPaneKind::Status);
  // Without a Status pane there is no server node.
  if (!status) return nullptr;
  if (info && info->settings) {
    info->settings->ReadLock();
    const std::wstring name = info->settings->GetUserSetServerName();
    info->settings->ReadUnlock();
    // The shared Status pane is titled with this server's name just before the node is made from
    // it.
    status->SetTitle(name);
  }
  // The node is made detached; AddServerNode or BuildServerTree puts it into the tree.
  PaneNode* node = AddPaneNode(nullptr, nullptr, status, info, -1);
  SetServerImage(node, info ? info->plugin : nullptr);
  // The four fixed panes are appended in this order; a missing one is skipped.
  for (HostPaneKind kind :
       {HostPaneKind::Timing, HostPaneKind::Alerts, HostPaneKind::IconSettings, HostPaneKind::WebSettings})
    AddPaneNode(nullptr, node, m_panes.Get(kind), info, -1);
  return node;
}

QTreeWidgetItem* CRavensightTreeDlg::AddServerNode(std::shared_ptr<MonitoredServerInfo> info) {
  PaneNode* node = MakeServerNode(info);
  if (!node) return nullptr;
  m_serverTree->WithoutQuestions([&] { m_serverTree->addTopLevelItem(node); });
  // Selecting and enabling Delete happen only while the server tab is shown; inside a batch only
  // the last node is remembered, to be selected by EndAddingServers.
  if (TreeOfTab(m_tabs->currentIndex()) == m_serverTree) {
    if (isVisible()) {
      if (m_addingServers > 0) m_lastAdded = node;
      else m_serverTree->setCurrentItem(node);
    }
    m_delete->setEnabled(true);
  }
  return node;
}

void CRavensightTreeDlg::BeginAddingServers() {
  // Calls nest; the batch cache is installed only by the outermost call and only if no other cache
  // (a build's) is in use.
  if (m_addingServers++ == 0 && !m_cache) m_cache = &m_batchCache;
}

void CRavensightTreeDlg::EndAddingServers() {
  // An End without a Begin is ignored; inner Ends only count down.
  if (m_addingServers == 0 || --m_addingServers > 0) return;
  if (m_cache == &m_batchCache) m_cache = nullptr;
  m_batchCache = {};
  QTreeWidgetItem* last = std::exchange(m_lastAdded, nullptr);
  // The last node is selected only if it is still in the server tree and this widget is visible.
  if (last && last->treeWidget() == m_serverTree && isVisible()) m_serverTree->setCurrentItem(last);
}

void CRavensightTreeDlg::AddServerChildren(QTreeWidgetItem* serverNode, IManagedPlugin* plugin) {
  PaneNode* node = PaneNode::From(serverNode);
  if (!node || !plugin) return;
  const std::shared_ptr<MonitoredServerInfo>& info = node->Proxy()->GetSharedServer();
  ServerPlugin* host = HostPlugin(plugin);
  RuntimeServerData* data = DataOf(info.get());

  if (data)
    for (const auto& pane : data->GetPluginPanes()) AddPaneNode(m_serverTree, serverNode, pane.get(), info, -1);
  if (host && host->SupportsBuddies()) AddPaneNode(m_serverTree, serverNode, m_panes.Get(HostPaneKind::Buddies), info, 0);
  // Buddies, then Join, go in at position 0: tables T1 and T2 then give T1, T2, Join, Buddies,
  // Timing, Alerts, IconSettings, WebSettings, plug-in panes.
  if (host && host->SupportsJoin()) AddPaneNode(m_serverTree, serverNode, m_panes.Get(HostPaneKind::Join), info, 0);
  if (!data) return;
  const std::vector<std::wstring> tables = data->GetTableIds();
  const std::wstring usersTable = data->GetUsersTableId();
  // Tables are walked backwards and each inserted at 0, so they end up in GetTableIds order.
  for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
    const std::wstring title = data->GetTableName(*it);
    if (*it == usersTable) {
      // The users table shares one users pane; without it that table gets no node.
      IRVPane* users = m_panes.UsersPane();
      if (!users) continue;
      users->SetTitle(title);
      AddPaneNode(m_serverTree, serverNode, users, info, 0);
    } else {
      // Every other table gets its own proxy, owned by its node.
      std::unique_ptr<RVPaneProxy> table = m_panes.MakeTablePane(*it);
      if (!table) continue;
      table->SetTitle(title);
      IRVPane* pane = table.get();
      AddPaneNode(m_serverTree, serverNode, pane, info, 0, std::move(table));
    }
  }
}

int CRavensightTreeDlg::DeleteServerNode(bool deleteServer, QTreeWidgetItem* node) {
  // Any node of a server stands for its server node; a null node or one that is not a PaneNode
  // counts as done.
  node = PaneNode::ServerNodeOf(node);
  PaneNode* serverNode = PaneNode::From(node);
  if (!serverNode) return 1;
  std::shared_ptr<MonitoredServerInfo> info = serverNode->Proxy()->GetSharedServer();
  if (deleteServer && info) {
    // The engine first: a server it keeps (busy, say) keeps all its nodes.
    int hint = info->index;
    if (MultipleServerManager::GetInstance()->DeleteServer(info->handle, &hint) != RV_OK) {
      win::MessageBox(GetWindow(), L"Error deleting server", L"Error", win::MB_OK | win::MB_ICONERROR);
      // A refusal from the engine returns before any node is touched.
      return 0;
    }
  }
  if (deleteServer && info) {
    // Whoever still holds the record (a pane, the selection) sees the server
    // gone rather than objects the engine has freed.
    info->settings = nullptr;
    info->data = nullptr;
    info->plugin = nullptr;
  }
  if (deleteServer) m_askOnSelChange = false;
  // The current node may move several times while the nodes go; only where
  // it ends is selected.
  m_serverTree->WithoutQuestions([&] {
    // The children go first, then the proxy lets go of the server, then the server node itself.
    qDeleteAll(node->takeChildren());
    serverNode->Proxy()->SetServer(nullptr);
    delete node;
  });
  if (deleteServer) m_askOnSelChange = true;
  // The selection follows wherever the current node ended up.
  if (deleteServer && m_serverTree->currentItem()) SelectNode(m_serverTree->currentItem(), true);
  m_main->EnableApplyReset(false);
  if (m_serverTree->topLevelItemCount() == 0) {
    m_delete->setEnabled(false);
    RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
  }
  return 1;
}

void CRavensightTreeDlg::OnDelete() {
  WaitCursor wait;
  DeleteServerNode(true, m_serverTree->currentItem());
}

void CRavensightTreeDlg::AddServer() {
  auto info = std::make_shared<MonitoredServerInfo>();
  // Only a positive result adds a node; otherwise the error box is shown.
  if (MultipleServerManager::GetInstance()->AddNewServer(info.get()) > 0) {
    AddServerNode(info);
    return;
  }
  win::MessageBox(GetWindow(), L"Cannot add a new server.", L"Error", win::MB_OK | win::MB_ICONERROR);
}

bool CRavensightTreeDlg::VetoExpand(QTreeWidgetItem* node) const {
  // A server without a plug-in can be neither expanded nor collapsed.
  PaneNode* paneNode = PaneNode::From(node);
  // Only top-level server nodes with settings can be refused.
  if (!paneNode || node->parent()) return false;
  MonitoredServerInfo* server = paneNode->Proxy()->GetServer();
  if (!server || !server->settings) return false;
  server->settings->ReadLock();
  const bool none = server->settings->GetPluginHandle() == kNoPlugin;
  server->settings->ReadUnlock();
  return none;
}

void CRavensightTreeDlg::ShowPluginState(QTreeWidgetItem* node, const std::shared_ptr<MonitoredServerInfo>& info,
                                         bool changed) {
  if (info->plugin) {
    AddServerChildren(node, info->plugin);
    SetServerImage(node, info->plugin);
    // An unchanged plug-in has its nodes and image rebuilt but expansion and Update left alone.
    if (!changed) return;
    m_serverTree->SetExpandedByCode(node, true);
    m_main->EnableUpdate(true);
    return;
  }
  if (!changed) return;
  m_serverTree->SetExpandedByCode(node, false);
  // A server that lost its plug-in stops being monitored.
  if (info->settings && info->settings->IsMonitoring()) {
    int hint = info->index;
    MultipleServerManager::GetInstance()->StopMonitoring(info->handle, &hint);
  }
  SetServerImage(node, nullptr);
  m_main->EnableUpdate(false);
}

int CRavensightTreeDlg::ChangeSelectedServerType(ServerPlugin* plugin) {
  WaitCursor wait;
  const RVHandle target = plugin ? plugin->GetHandle() : kNoPlugin;
  QTreeWidgetItem* node = PaneNode::ServerNodeOf(m_serverTree->currentItem());
  PaneNode* serverNode = PaneNode::From(node);
  if (!serverNode || !serverNode->Proxy()->GetServer()) return 0;
  std::shared_ptr<MonitoredServerInfo> info = serverNode->Proxy()->GetSharedServer();

  // Walking backwards keeps the remaining indices valid while serverlist and plug-in nodes are
  // removed; children that are not PaneNodes count as host-owned and stay.
  for (int i = node->childCount() - 1; i >= 0; --i) {
    PaneNode* child = PaneNode::From(node->child(i));
    const int kind = child ? child->Proxy()->GetOwnerKind() : RV_PANEOWNER_HOST;
    if (kind == RV_PANEOWNER_SERVERLIST || kind == RV_PANEOWNER_PLUGIN) delete node->takeChild(i);
  }

  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  IManagedPlugin* assigned = nullptr;
  int hint = info->index;
  const int r = manager->SetServerPlugin(info->handle, &hint, target, &assigned);
  // The engine may move the index hint, so the record takes its new value.
  info->index = hint;
  if (r <= 0) {
    const wchar_t* text = r == RV_NOT_FOUND      ? L"Server Matching Server Handle Couldn't be found."
                          : r == RV_PLUGIN_ERROR ? L"Internal Plugin Error"
                          : r == RV_OUT_OF_RANGE ? L"Invalid Plugin Handle Passed to Multiple ServerManager"
                          : r == RV_LOCKED       ? L"The server is being queried, so its type was not changed. "
                                                   L"Try again when the query has finished."
                                                 : nullptr;
    // Result codes not listed show no message box.
    if (text) win::MessageBox(nullptr, text, L"Error", win::MB_OK | win::MB_ICONERROR);
    // The nodes follow the plug-in the server has now: the old one when the
    // engine changed nothing (busy), none when it dropped the old one.
    MonitoredServerInfo now;
    int again = info->index;
    // If the server's info cannot be read, the plug-in nodes removed above are not put back.
    if (manager->GetServerInfo(info->handle, &again, &now) != RV_OK) return r;
    const bool changed = now.plugin != info->plugin;
    info->plugin = now.plugin;
    ShowPluginState(node, info, changed);
    // The pane shows the type the server has, also when the change was
    // refused and its list still shows the refused one.
    if (win::HWND pane = serverNode->Proxy()->GetWindow())
      win::SendMessage(pane, RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(info.get()), RVPN_FLAG_SHOWN);
    return r;
  }
  // A failed save is reported but the change still goes ahead.
  if (info->settings && info->settings->Save() != RV_OK) ReportSaveFailure();
  info->plugin = assigned;
  ShowPluginState(node, info, true);
  if (win::HWND pane = serverNode->Proxy()->GetWindow())
    win::SendMessage(pane, RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(info.get()), RVPN_FLAG_SHOWN);
  return r;
}

void CRavensightTreeDlg::DropServerNode(QTreeWidgetItem* dragged, QTreeWidgetItem* hit, bool movingUp) {
  QTreeWidgetItem* target = PaneNode::ServerNodeOf(hit);
  // The target must be another server node; a drop on one of the dragged server's own pane nodes
  // does nothing.
  if (dragged && target && target != dragged && PaneNode::From(target)) {
    m_serverTree->WithoutQuestions([&] {
      QTreeWidgetItem* current = m_serverTree->currentItem();
      const bool expanded = dragged->isExpanded();
      m_serverTree->takeTopLevelItem(m_serverTree->indexOfTopLevelItem(dragged));
      // The target's index is taken after removal: dragging A below C in A, B, C gives [B, C],
      // index 1 + 1 = 2, so [B, C, A].
      const int at = m_serverTree->indexOfTopLevelItem(target) + (movingUp ? 0 : 1);
      m_serverTree->insertTopLevelItem(at, dragged);
      // The expansion read before the take is set again on the reinserted node.
      m_serverTree->SetExpandedByCode(dragged, expanded);
      if (current) m_serverTree->setCurrentItem(current);
    });
  }
  // The order is saved after every drop, moved or not.
  SaveServerOrder();
}
