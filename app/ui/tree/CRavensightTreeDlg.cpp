/*
 * Builds the two trees that share this column, switched by the tab bar, and turns node and tab
 * changes into selections in RVPaneSelection. The constructor wires each tree's vetoes and
 * callbacks; BuildSettingsTree and BuildServerTree fill the trees; the destructor empties them
 * before the settings panes go. OnTabChanged asks CheckUnsavedChanges before SwitchTab runs, and
 * m_tabGuard keeps the bar's own index changes from re-entering it. m_cache points at a stack
 * cache only while BuildServerTree runs, and m_cutShort, once set there, keeps SaveServerOrder
 * from writing.
 */
#include "tree/CRavensightTreeDlg.h"

#include "RVServices/QFRegTool.h"
#include "host/LeftToExit.h"
#include "panes/PaneMessages.h"
#include "panes/RVPaneSelection.h"
#include "servers/IManagedData.h"
#include "servers/IManagedSettings.h"
#include "servers/MultipleServerManager.h"
#include "tree/PaneNode.h"
#include "tree/PaneTreeWidget.h"
#include "tree/ServerOrder.h"
#include "win/shutdown.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>
#include <list>
#include <string>
#include <unordered_map>

namespace {

// Server nodes with a plug-in draw their text green (monitored) or red; the
// selected node keeps the selection's own text colour, readable on it.
class ServerNodeDelegate : public QStyledItemDelegate {
 public:
  ServerNodeDelegate(const CRavensightTreeDlg* tree, QTreeWidget* view)
      : QStyledItemDelegate(view), m_tree(tree), m_view(view) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Only top-level rows (server nodes) are coloured; pane rows keep the style's text colour.
    if (index.parent().isValid()) return;
    // With an invalid parent, index.row() is the top-level row, so topLevelItem gives the matching
    // node.
    const QColor colour = m_tree->NodeTextColour(m_view->topLevelItem(index.row()));
    // An invalid colour means no plug-in or not a server node: the palette is left as it is.
    if (colour.isValid()) option->palette.setColor(QPalette::Text, colour);
  }

 private:
  const CRavensightTreeDlg* m_tree;
  QTreeWidget* m_view;
};

}  // namespace

CRavensightTreeDlg::CRavensightTreeDlg(IMainWindow* main, QWidget* parent, HostPaneFactories panes)
    : QWidget(parent), m_main(main), m_panes(main, std::move(panes)), m_window(this, {}) {
  setObjectName("dlg130");
  m_tabs = RVHostPane::Named(new QTabBar, kTabs);
  m_serverTree = RVHostPane::Named(new PaneTreeWidget, kServerTree);
  m_settingsTree = RVHostPane::Named(new PaneTreeWidget, kSettingsTree);
  m_new = RVHostPane::Named(new QPushButton("&New"), kNew);
  m_delete = RVHostPane::Named(new QPushButton("&Delete"), kDelete);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_tabs);
  // Both trees get stretch 1; only one is visible at a time, so the visible one fills the column.
  layout->addWidget(m_serverTree, 1);
  layout->addWidget(m_settingsTree, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_new);
  buttons->addWidget(m_delete);
  buttons->addStretch();
  layout->addLayout(buttons);

  m_serverTree->setIconSize(QSize(16, 16));
  m_serverTree->setItemDelegate(new ServerNodeDelegate(this, m_serverTree));
  m_settingsTree->hide();
  m_tabs->addTab("Servers");
  m_tabs->addTab("Settings");
  // Each tab carries its tree as a QObject*, which TreeOfTab turns back into a QTreeWidget* with
  // qobject_cast.
  m_tabs->setTabData(kServerTab, QVariant::fromValue(static_cast<QObject*>(m_serverTree)));
  m_tabs->setTabData(kSettingsTab, QVariant::fromValue(static_cast<QObject*>(m_settingsTree)));
  m_tabs->setCurrentIndex(kServerTab);
  // Delete stays off until a server node exists on the server tab (BuildServerTree, AddServerNode,
  // SwitchTab).
  m_delete->setEnabled(false);

  // A non-zero CheckUnsavedChanges refuses the move; m_askOnSelChange is cleared by
  // DeleteServerNode so nodes vanishing during a delete do not ask.
  m_serverTree->SetSelectionVeto([this] { return m_askOnSelChange && m_main->CheckUnsavedChanges() != 0; });
  m_settingsTree->SetSelectionVeto([this] { return m_main->CheckUnsavedChanges() != 0; });
  m_serverTree->SetExpandVeto([this](QTreeWidgetItem* node) { return VetoExpand(node); });
  m_serverTree->SetDropHandler([this](QTreeWidgetItem* dragged, QTreeWidgetItem* hit, bool up) {
    DropServerNode(dragged, hit, up);
  });
  // Server-tree selections carry the node's server, settings-tree selections none.
  m_serverTree->SetCurrentChanged([this](QTreeWidgetItem* node) { SelectNode(node, true); });
  m_settingsTree->SetCurrentChanged([this](QTreeWidgetItem* node) { SelectNode(node, false); });
  connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) { OnTabChanged(index); });
  connect(m_new, &QPushButton::clicked, this, [this] { AddServer(); });
  connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
}

CRavensightTreeDlg::~CRavensightTreeDlg() {
  // Clearing the current items first, inside WithoutQuestions, means no unsaved-changes question
  // is raised while the window closes.
  m_serverTree->WithoutQuestions([this] {
    m_serverTree->setCurrentItem(nullptr);
    m_settingsTree->setCurrentItem(nullptr);
  });
  if (m_serverTree->topLevelItemCount() > 0) {
    // All nodes in one reset of the model (frees the records; the servers
    // stay in the engine): a removal each made the view look through every
    // node left, which quitting with 100,000 servers felt.
    if (LeftToExit::Enabled()) {
      // The process ends next: the tree is left whole, out of this window.
      // Its nodes freed one by one, or even taken out of it, took a second
      // and more with 100,000 servers.
      m_serverTree->Silence();
      m_serverTree->hide();
      // Without a parent the tree is not deleted along with this widget; LeftToExit::Keep holds it
      // instead.
      m_serverTree->setParent(nullptr);
      LeftToExit::Keep(m_serverTree);
    } else {
      m_serverTree->WithoutQuestions([this] { m_serverTree->clear(); });
    }
    m_main->EnableApplyReset(false);
    m_delete->setEnabled(false);
    // Nothing may stay selected once the server nodes are gone or out of this window.
    RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
  }
  m_settingsTree->WithoutQuestions([this] { m_settingsTree->clear(); });
  m_main->SetTitle(L"Settings");
  // The settings panes go after the settings tree is cleared, so no node is left pointing at a
  // destroyed pane.
  m_panes.DestroySettingsPanes();
}

QTreeWidget* CRavensightTreeDlg::ServerTree() const { return m_serverTree; }
QTreeWidget* CRavensightTreeDlg::SettingsTree() const { return m_settingsTree; }

QTreeWidget* CRavensightTreeDlg::TreeOfTab(int index) const {
  // A tab with no data, or with data that is not a tree, gives null.
  return qobject_cast<QTreeWidget*>(m_tabs->tabData(index).value<QObject*>());
}

win::HWND CRavensightTreeDlg::GetAboutWindow() {
  RVHostPane* about = m_panes.GetAbout();
  return about ? about->GetWindow() : nullptr;
}

PaneNode* CRavensightTreeDlg::AddPaneNode(QTreeWidget* tree, QTreeWidgetItem* parent, IRVPane* pane,
                                          const std::shared_ptr<MonitoredServerInfo>& info, int position,
                                          std::unique_ptr<RVPaneProxy> owned) {
  // A pane that does not exist gives no node at all.
  if (!pane) return nullptr;
  auto* node = new PaneNode(pane, parent, std::move(owned));
  node->Proxy()->SetServer(info);
  const std::wstring& name = *node->Proxy()->GetName();
  // Only child nodes during a build share texts; top-level server names differ and are converted
  // each time.
  if (m_cache && parent) {
    // The panes' names repeat under every server: one text shared by all.
    auto it = m_cache->texts.find(name);
    // The first "Timing" node converts its name once; the same node under 1,000 more servers
    // reuses that QString.
    if (it == m_cache->texts.end()) it = m_cache->texts.emplace(name, QString::fromStdWString(name)).first;
    node->setText(0, it->second);
  } else {
    node->setText(0, QString::fromStdWString(name));
  }
  if (parent) {
    // Out of range or -1 means last: with 3 children, position 7 or -1 both become 3.
    if (position < 0 || position > parent->childCount()) position = parent->childCount();
    parent->insertChild(position, node);
  } else if (tree) {
    if (position < 0 || position > tree->topLevelItemCount()) position = tree->topLevelItemCount();
    tree->insertTopLevelItem(position, node);
  }
  return node;
}

void CRavensightTreeDlg::SelectNode(QTreeWidgetItem* node, bool withServer) {
  PaneNode* paneNode = PaneNode::From(node);
  // A null node or one that is not a PaneNode clears the selection.
  if (!paneNode) {
    RVPaneSelection::GetInstance()->Select(nullptr, nullptr);
    return;
  }
  PaneTreeProxy* proxy = paneNode->Proxy();
  RVPaneSelection::GetInstance()->Select(proxy->GetPane(), withServer ? proxy->GetSharedServer() : nullptr);
}

void CRavensightTreeDlg::BuildSettingsTree() {
  RVHostPane* about = m_panes.GetAbout();
  m_panes.CreateSettingsPanes();
  for (HostPaneKind kind : {HostPaneKind::Info, HostPaneKind::PrioritySupport, HostPaneKind::SoftwareUpdate,
                            HostPaneKind::AboutPlugins, HostPaneKind::EmailSettings, HostPaneKind::ImportExport})
    AddPaneNode(m_settingsTree, nullptr, m_panes.Get(kind), nullptr, -1);
  // About is added last but at position 0, so it comes first; without it, the Info node is first.
  AddPaneNode(m_settingsTree, nullptr, about, nullptr, 0);
  RVPaneSelection::GetInstance()->Select(about, nullptr);
  if (m_settingsTree->topLevelItemCount() > 0)
    m_settingsTree->WithoutQuestions([this] { m_settingsTree->setCurrentItem(m_settingsTree->topLevelItem(0)); });
}

void CRavensightTreeDlg::BuildServerTree() {
  MultipleServerManager* manager = MultipleServerManager::GetInstance();
  // Each server's record as the engine gives it, kept for its nodes.
  std::list<std::shared_ptr<MonitoredServerInfo>> left;
  // Where each server is in `left`: finding each stored handle by a scan
  // made a store of thousands in any other order quadratic.
  std::unordered_map<RVHandle, std::list<std::shared_ptr<MonitoredServerInfo>>::iterator> where;
  // GetNext advances the cursor itself and stops the loop with a non-OK result or a null record.
  int cursor = 0;
  for (;;) {
    MonitoredServerInfo* record = nullptr;
    if (manager->GetNext(&record, &cursor) != RV_OK || !record) break;
    // The shared_ptr takes ownership of the engine's record; emplace_front reverses the engine's
    // order, so A, B, C are held as C, B, A.
    left.emplace_front(record);
    where.emplace(record->handle, left.begin());
  }

  // The nodes are made apart from the tree and go into it together: each
  // one added to the tree was a change the view took in by itself.
  QList<QTreeWidgetItem*> nodes;
  // Adds one server's node and its plug-in's nodes to the batch, unless a termination request has
  // cut the build short.
  auto addServer = [this, &nodes](const std::shared_ptr<MonitoredServerInfo>& info) {
    // A termination request stops the build: the program is ending.
    if (win::IsShuttingDown()) {
      // Setting m_cutShort also stops both loops below and later keeps SaveServerOrder from
      // writing.
      m_cutShort = true;
      return;
    }
    // A null node (no Status pane) skips the server.
    if (PaneNode* node = MakeServerNode(info)) {
      AddServerChildren(node, info->plugin);
      nodes.append(node);
    }
  };

  BuildCache cache;
  m_cache = &cache;
  // Forget resets m_cache on every return, so the member never points at this stack cache after
  // the build.
  struct Forget {
    BuildCache*& cache;
    ~Forget() { cache = nullptr; }
  } forget{m_cache};
  QFRegTool reg;
  std::wstring order;
  if (reg.OpenKey() == 0) {
    // A failed read clears whatever part of the order was set.
    if (reg.GetStr(kServerOrderValue, order) != 0) order.clear();
    reg.CloseKey();
  }
  // Stored handles unknown to the engine are skipped; a handle stored twice adds its server once,
  // since the first match is erased from both containers and list iterators to other entries stay
  // valid.
  for (const RVHandle& handle : ServerOrder::Parse(order)) {
    if (m_cutShort) break;
    auto it = where.find(handle);
    if (it != where.end()) {
      addServer(*it->second);
      left.erase(it->second);
      where.erase(it);
    }
  }
  // Servers missing from the stored order follow, in the reversed engine order kept in `left`.
  for (const auto& info : left) {
    if (m_cutShort) break;
    addServer(info);
  }
  // Without nodes, Delete stays off and nothing is selected.
  if (nodes.isEmpty()) return;
  m_serverTree->WithoutQuestions([this, &nodes] { m_serverTree->addTopLevelItems(nodes); });
  // Delete is enabled only while the server tab is the one shown.
  if (TreeOfTab(m_tabs->currentIndex()) == m_serverTree) m_delete->setEnabled(true);
  QTreeWidgetItem* first = nodes.front();
  m_serverTree->WithoutQuestions([this, first] { m_serverTree->setCurrentItem(first); });
  // The first server is selected explicitly, with its server, after being made current without
  // questions.
  SelectNode(first, true);
}

void CRavensightTreeDlg::UpdateSelectedServerTitle() {
  PaneNode* node = PaneNode::From(PaneNode::ServerNodeOf(m_serverTree->currentItem()));
  if (!node || !node->Proxy()->GetServer()) return;
  IManagedSettings* settings = node->Proxy()->GetServer()->settings;
  // The name is read under the settings' read lock.
  settings->ReadLock();
  const std::wstring name = settings->GetUserSetServerName();
  settings->ReadUnlock();
  node->Proxy()->SetTitle(name);
  node->setText(0, QString::fromStdWString(name));
  // The window title takes the proxy's name after SetTitle has changed it.
  m_main->SetTitle(*node->Proxy()->GetName());
}

int CRavensightTreeDlg::FindServer(const RVHandle& server, PaneTreeProxy** proxy, MonitoredServerInfo** info) {
  *proxy = nullptr;
  *info = nullptr;
  // Linear scan of the top-level nodes; the first node whose server has the handle wins, and a
  // miss leaves both outputs null.
  for (int i = 0; i < m_serverTree->topLevelItemCount(); ++i) {
    PaneNode* node = PaneNode::From(m_serverTree->topLevelItem(i));
    if (node && node->Proxy()->GetServer() && node->Proxy()->GetServer()->handle == server) {
      *proxy = node->Proxy();
      *info = node->Proxy()->GetServer();
      return 1;
    }
  }
  return 0;
}

int CRavensightTreeDlg::SelectServer(const RVHandle& server) {
  for (int i = 0; i < m_serverTree->topLevelItemCount(); ++i) {
    PaneNode* node = PaneNode::From(m_serverTree->topLevelItem(i));
    if (node && node->Proxy()->GetServer() && node->Proxy()->GetServer()->handle == server) {
      m_serverTree->setCurrentItem(node);
      return 1;
    }
  }
  return 0;
}

void CRavensightTreeDlg::ShowAboutPage() {
  // The guard keeps OnTabChanged from asking or switching; the tree switch is done by hand below.
  m_tabGuard = true;
  m_tabs->setCurrentIndex(kSettingsTab);
  // OnTabChanged copies m_shownTab into m_currentTab first, so this is the tab the next change
  // leaves.
  m_shownTab = kSettingsTab;
  m_tabGuard = false;
  if (QTreeWidgetItem* first = m_settingsTree->topLevelItem(0))
    m_settingsTree->WithoutQuestions([this, first] { m_settingsTree->setCurrentItem(first); });
  m_serverTree->hide();
  m_settingsTree->show();
  m_new->setEnabled(false);
  m_delete->setEnabled(false);
  RVPaneSelection::GetInstance()->Select(m_panes.GetAbout(), nullptr);
}

void CRavensightTreeDlg::OnTabChanged(int index) {
  if (m_tabGuard) return;
  // m_currentTab is resynced from m_shownTab, which ShowAboutPage may have moved.
  m_currentTab = m_shownTab;
  if (index == m_currentTab) return;
  if (m_main->CheckUnsavedChanges() != 0) {
    // The bar is put back under the guard so that restoring it does not come here again.
    m_tabGuard = true;
    m_tabs->setCurrentIndex(m_currentTab);
    m_tabGuard = false;
    return;
  }
  m_shownTab = index;
  SwitchTab(index);
}

void CRavensightTreeDlg::SwitchTab(int index) {
  // The old tree is taken from m_currentTab before it is overwritten.
  QTreeWidget* oldTree = TreeOfTab(m_currentTab);
  QTreeWidget* newTree = TreeOfTab(index);
  m_currentTab = index;
  if (newTree == m_settingsTree) {
    m_new->setEnabled(false);
    m_delete->setEnabled(false);
    m_main->PauseProgress();
  } else {
    m_new->setEnabled(true);
    // Delete is enabled only when there is a server to delete.
    m_delete->setEnabled(m_serverTree->topLevelItemCount() > 0);
    PaneNode* node = PaneNode::From(m_serverTree->currentItem());
    MonitoredServerInfo* server = node ? node->Proxy()->GetServer() : nullptr;
    // A busy selected server with no progress running gets PostPingStarted sent for it to the main
    // window.
    if (server && server->data && server->data->IsBusy() && !m_main->IsProgressRunning())
      PostPingStarted(m_main->GetWindow(), server->handle);
  }
  newTree->show();
  if (oldTree && oldTree != newTree) oldTree->hide();
  // The current node of the new tree is selected again, so the selection matches the tab now
  // shown.
  if (QTreeWidgetItem* current = newTree->currentItem()) SelectNode(current, newTree == m_serverTree);
}

void CRavensightTreeDlg::SaveServerOrder() {
  // A tree cut short lacks servers (so does a load cut short): the order
  // stored would lose theirs.
  if (m_cutShort) return;
  std::wstring order;
  for (int i = 0; i < m_serverTree->topLevelItemCount(); ++i) {
    PaneNode* node = PaneNode::From(m_serverTree->topLevelItem(i));
    if (!node || !node->Proxy()->GetServer()) continue;
    const char* text = node->Proxy()->GetServer()->handle;
    // Each char of the handle is widened to a wchar_t; handles "12" and "7" give "12,7" once the
    // trailing comma is trimmed.
    order.append(text, text + std::char_traits<char>::length(text));
    order += L',';
  }
  while (!order.empty() && order.back() == L',') order.pop_back();
  // An empty tree writes nothing, leaving any stored order as it was.
  if (m_serverTree->topLevelItemCount() == 0) return;
  QFRegTool reg;
  if (reg.OpenKey() != 0) return;
  // Mostly unchanged since the start: a long list is not written again at
  // every quit.
  std::wstring stored;
  if (reg.GetStr(kServerOrderValue, stored) != 0 || stored != order) reg.AddStr(kServerOrderValue, order);
  reg.CloseKey();
}

void CRavensightTreeDlg::EnsureSelectionVisible() {
  // Only the visible tree with a current node is scrolled.
  for (QTreeWidget* tree : {static_cast<QTreeWidget*>(m_serverTree), static_cast<QTreeWidget*>(m_settingsTree)})
    if (tree->isVisible() && tree->currentItem()) tree->scrollToItem(tree->currentItem());
}

void CRavensightTreeDlg::ShowServerTree(bool show) { m_serverTree->setVisible(show); }

QColor CRavensightTreeDlg::NodeTextColour(QTreeWidgetItem* node) const {
  PaneNode* paneNode = PaneNode::From(node);
  // Child nodes and nodes that are not PaneNodes get the invalid colour, which the delegate leaves
  // alone.
  if (!paneNode || node->parent()) return {};
  MonitoredServerInfo* server = paneNode->Proxy()->GetServer();
  if (!server || !server->plugin || !server->settings) return {};
  return server->settings->IsMonitoring() ? QColor(0, 150, 50) : QColor(255, 0, 0);
}
