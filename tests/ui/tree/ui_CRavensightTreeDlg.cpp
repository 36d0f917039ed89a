// The server tree over the real engine: building in the stored order, new
// and delete, drag reorder, change of server type, the unsaved-changes
// question before a change of node or tab.
#include "ui/UiEngineFixture.h"

#include "RVServices/QFRegTool.h"
#include "panes/PaneTreeProxy.h"
#include "status/CStatusDlg.h"
#include "support/RecordingPane.h"
#include "support/qt_pump.h"
#include "tree/CRavensightTreeDlg.h"
#include "tree/PaneNode.h"
#include "win/registry.h"
#include "win/shutdown.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTreeWidget>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_CRavensightTreeDlg {

namespace {

// A host pane of the test: a title and an owner kind, nothing else.
class TestPane : public RVHostPane {
 public:
  TestPane(IMainWindow* main, std::wstring title, int ownerKind, bool settable)
      : RVHostPane(main, std::move(title), Traits{0, 2, false, ownerKind, settable}) {}
};

// The pane of a table node, with a title of its own.
class TablePane : public RVPaneProxy {
 public:
  TablePane(RVHostPane* list, std::wstring id) : RVPaneProxy(list), id(std::move(id)) {}
  const std::wstring* GetName() override { return &title; }
  void SetTitle(const std::wstring& t) override { title = t; }
  std::wstring id, title;
};

HostPaneFactories TestPanes() {
  HostPaneFactories f = HostPaneFactories::Program();
  // The program's other settings panes stay out: the tests name every node.
  for (HostPaneKind other : {HostPaneKind::PrioritySupport, HostPaneKind::SoftwareUpdate, HostPaneKind::AboutPlugins,
                             HostPaneKind::EmailSettings})
    f.panes.erase(other);
  auto make = [&f](HostPaneKind kind, const wchar_t* title, int owner, bool settable) {
    f.panes[kind] = [=](IMainWindow* m) { return std::make_unique<TestPane>(m, title, owner, settable); };
  };
  make(HostPaneKind::Users, L"Users", RV_PANEOWNER_SERVERLIST, true);
  make(HostPaneKind::List, L"List", RV_PANEOWNER_SERVERLIST, true);
  make(HostPaneKind::Join, L"Join", RV_PANEOWNER_SERVERLIST, false);
  make(HostPaneKind::Buddies, L"Buddies", RV_PANEOWNER_SERVERLIST, false);
  make(HostPaneKind::Timing, L"Timing", RV_PANEOWNER_HOST, false);
  make(HostPaneKind::Alerts, L"Alerts", RV_PANEOWNER_HOST, false);
  make(HostPaneKind::IconSettings, L"Icon Settings", RV_PANEOWNER_HOST, false);
  make(HostPaneKind::WebSettings, L"Web Settings", RV_PANEOWNER_HOST, false);
  make(HostPaneKind::About, L"About", RV_PANEOWNER_HOST, false);
  make(HostPaneKind::Info, L"Info", RV_PANEOWNER_HOST, false);
  make(HostPaneKind::ImportExport, L"Import/Export", RV_PANEOWNER_HOST, false);
  f.tablePane = [](RVHostPane* list, const std::wstring& id) { return std::make_unique<TablePane>(list, id); };
  return f;
}

const QStringList kFixed = {"Timing", "Alerts", "Icon Settings", "Web Settings"};
const QStringList kWithValid = {"Players", "Rules", "Join", "Buddies", "Timing", "Alerts", "Icon Settings", "Web Settings"};

class TreeTest : public UiEngineTest {
 protected:
  void TearDown() override {
    tree.reset();
    UiEngineTest::TearDown();
  }
  void MakeTree(HostPaneFactories panes = TestPanes()) {
    tree.reset();
    tree = std::make_unique<CRavensightTreeDlg>(&main, &main.widget, std::move(panes));
    tree->resize(200, 400);
    main.onRetitle = [this] { tree->UpdateSelectedServerTitle(); };
    main.onChangeType = [this](ServerPlugin* p) { return tree->ChangeSelectedServerType(p); };
    ASSERT_TRUE(tree->CreateServerPanes());
    tree->BuildSettingsTree();
    tree->BuildServerTree();
    main.widget.show();
  }
  QTreeWidget* Servers() { return tree->ServerTree(); }
  QStringList TopTexts() {
    QStringList out;
    for (int i = 0; i < Servers()->topLevelItemCount(); ++i) out << Servers()->topLevelItem(i)->text(0);
    return out;
  }
  static QStringList ChildTexts(QTreeWidgetItem* node) {
    QStringList out;
    for (int i = 0; i < node->childCount(); ++i) out << node->child(i)->text(0);
    return out;
  }
  QTreeWidgetItem* Top(const QString& text) {
    for (int i = 0; i < Servers()->topLevelItemCount(); ++i)
      if (Servers()->topLevelItem(i)->text(0) == text) return Servers()->topLevelItem(i);
    return nullptr;
  }
  static MonitoredServerInfo* ServerOf(QTreeWidgetItem* node) { return PaneNode::From(node)->Proxy()->GetServer(); }
  void Click(QTreeWidgetItem* node) {
    QTest::mouseClick(Servers()->viewport(), Qt::LeftButton, {}, Servers()->visualItemRect(node).center());
  }
  void Drag(QTreeWidgetItem* from, QTreeWidgetItem* to) {
    const QPoint a = Servers()->visualItemRect(from).center();
    const QPoint b = Servers()->visualItemRect(to).center();
    QTest::mousePress(Servers()->viewport(), Qt::LeftButton, {}, a);
    QTest::mouseMove(Servers()->viewport(), (a + b) / 2);
    QTest::mouseMove(Servers()->viewport(), b);
    QTest::mouseRelease(Servers()->viewport(), Qt::LeftButton, {}, b);
  }
  static std::wstring StoredOrder() {
    QFRegTool reg;
    std::wstring order;
    if (reg.OpenKey() == 0) {
      if (reg.GetStr(L"ServerOrder", order) != 0) order = L"<none>";
      reg.CloseKey();
    }
    return order;
  }
  static void StoreOrder(const std::wstring& order) {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(), 0);
    reg.AddStr(L"ServerOrder", order);
    reg.CloseKey();
  }
  static std::wstring Text(const RVHandle& h) {
    const char* t = h;
    return std::wstring(t, t + std::char_traits<char>::length(t));
  }

  std::unique_ptr<CRavensightTreeDlg> tree;
};

TEST_F(TreeTest, BuildsInTheStoredOrderAndTheRestInReverse) {
  auto a = NewServer(L"Alpha", kValidGuid);
  auto b = NewServer(L"Bravo");
  auto c = NewServer(L"Charlie");
  MakeTree();
  EXPECT_EQ(TopTexts(), QStringList({"Charlie", "Bravo", "Alpha"}));
  EXPECT_EQ(ChildTexts(Top("Alpha")), kWithValid);
  EXPECT_EQ(ChildTexts(Top("Bravo")), kFixed);
  // The first server is selected with the shared Status pane.
  RVPaneSelection* sel = RVPaneSelection::GetInstance();
  EXPECT_EQ(sel->GetServer()->handle, c->handle);
  EXPECT_EQ(sel->GetPane(), tree->Panes().Get(HostPaneKind::Status));
  // Settings tree: About first, then the other settings panes that exist.
  QStringList settingsPanes;
  for (int i = 0; i < tree->SettingsTree()->topLevelItemCount(); ++i)
    settingsPanes << tree->SettingsTree()->topLevelItem(i)->text(0);
  EXPECT_EQ(settingsPanes, QStringList({"About", "Info", "Import/Export"}));

  // A stored order first (a gone server skipped, one named twice placed
  // once), the rest after it.
  StoreOrder(Text(b->handle) + L",0000-gone," + Text(a->handle) + L"," + Text(b->handle));
  MakeTree();
  EXPECT_EQ(TopTexts(), QStringList({"Bravo", "Alpha", "Charlie"}));
  // Each server shows its plug-in's image; those without one share the
  // image of no plug-in.
  auto picture = [this](const char* name) { return Top(name)->icon(0).pixmap(16, 16).toImage(); };
  EXPECT_FALSE(picture("Alpha").isNull());
  EXPECT_FALSE(picture("Bravo").isNull());
  EXPECT_EQ(picture("Bravo"), picture("Charlie"));
  EXPECT_NE(picture("Alpha"), picture("Bravo"));

  // Only the panes the program has get nodes: its tables, Join, Buddies,
  // Timing, Web Settings, and the table nodes' own proxies over its List pane. A table
  // with an empty id (no proxy can stand for it) gets no node.
  Data(*a)->BeginUpdate();
  Data(*a)->CreateTable(L"");
  Data(*a)->SetTableName(L"", L"Odd");
  Data(*a)->EndUpdate();
  MakeTree(HostPaneFactories::Program());
  EXPECT_EQ(ChildTexts(Top("Alpha")), QStringList({"Players", "Rules", "Join", "Buddies", "Timing", "Alerts",
                                                  "Icon Settings", "Web Settings"}));
  EXPECT_EQ(PaneNode::From(Top("Alpha")->child(0))->Proxy()->GetPane(), tree->Panes().Get(HostPaneKind::Users));
  EXPECT_EQ(PaneNode::From(Top("Alpha")->child(1))->Proxy()->GetWindow(),
            tree->Panes().Get(HostPaneKind::List)->GetWindow());
  // About, Info, Priority Support, Email Settings, Software Update, About Plugins, Import/Export.
  EXPECT_EQ(tree->SettingsTree()->topLevelItemCount(), 7);
}

TEST_F(TreeTest, NewAddsAndSelectsDeleteRemovesTheWholeServer) {
  auto a = NewServer(L"Alpha", kValidGuid);
  main.FollowSelection();
  MakeTree();
  auto* del = tree->findChild<QPushButton*>("ctl1016");
  auto* add = tree->findChild<QPushButton*>("ctl1017");
  ASSERT_TRUE(del && add);
  EXPECT_TRUE(del->isEnabled());

  QTest::mouseClick(add, Qt::LeftButton);
  ASSERT_EQ(Manager()->GetCount(), 2);
  ASSERT_EQ(Servers()->topLevelItemCount(), 2);
  QTreeWidgetItem* added = Servers()->topLevelItem(1);
  EXPECT_EQ(Servers()->currentItem(), added);
  EXPECT_EQ(ChildTexts(added), kFixed);
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetServer(), ServerOf(added));

  // Delete with a pane node of Alpha selected deletes all of Alpha.
  Servers()->setCurrentItem(Top("Alpha")->child(2));
  const int asked = main.questions;
  const std::size_t selections = main.selectedServers.size();
  std::weak_ptr<MonitoredServerInfo> alphaRecord = PaneNode::From(Top("Alpha"))->Proxy()->GetSharedServer();
  std::shared_ptr<MonitoredServerInfo> heldByAPane = alphaRecord.lock();
  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(Manager()->GetCount(), 1);
  EXPECT_EQ(Servers()->topLevelItemCount(), 1);
  EXPECT_EQ(Top("Alpha"), nullptr);
  // The selection went straight to the server left, never to the gone one.
  ASSERT_EQ(main.selectedServers.size(), selections + 1);
  EXPECT_EQ(main.selectedServers.back(), ServerOf(Servers()->topLevelItem(0)));
  // A holder keeps a valid record that shows the server gone.
  EXPECT_EQ(heldByAPane->handle, a->handle);
  EXPECT_TRUE(!heldByAPane->settings && !heldByAPane->data && !heldByAPane->plugin);
  heldByAPane.reset();
  EXPECT_TRUE(alphaRecord.expired());
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);
  EXPECT_EQ(main.questions, asked);  // deleting never asks

  // The last server: Delete disabled, nothing selected.
  Servers()->setCurrentItem(Servers()->topLevelItem(0));
  QTest::mouseClick(del, Qt::LeftButton);
  EXPECT_EQ(Servers()->topLevelItemCount(), 0);
  EXPECT_FALSE(del->isEnabled());
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetPane(), nullptr);
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetServer(), nullptr);
  EXPECT_TRUE(prompter->Questions().empty());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Closing the tree (quitting) lets go of every server's record at once and
// of the selection, asks nothing and leaves the servers in the engine.
TEST_F(TreeTest, ClosingFreesEveryRecordAndLeavesTheServers) {
  NewServer(L"Alpha", kValidGuid);
  NewServer(L"Bravo");
  NewServer(L"Charlie", kValidGuid);
  main.FollowSelection();
  MakeTree();
  Servers()->setCurrentItem(Top("Alpha")->child(1));
  ASSERT_NE(RVPaneSelection::GetInstance()->GetServer(), nullptr);
  std::vector<std::weak_ptr<MonitoredServerInfo>> records;
  for (int i = 0; i < Servers()->topLevelItemCount(); ++i)
    records.push_back(PaneNode::From(Servers()->topLevelItem(i))->Proxy()->GetSharedServer());
  const int asked = main.questions;
  main.applyEnabled = main.resetEnabled = true;
  tree.reset();
  for (const auto& record : records) EXPECT_TRUE(record.expired());
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetPane(), nullptr);
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetServer(), nullptr);
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);
  EXPECT_EQ(main.questions, asked);
  EXPECT_EQ(Manager()->GetCount(), 3);
}

// A termination request while the tree is built (a large store) stops the
// build; the tree cut short never stores its order over the whole one.
TEST_F(TreeTest, ATerminationRequestStopsTheBuildAndKeepsTheStoredOrder) {
  auto a = NewServer(L"Alpha", kValidGuid);
  auto b = NewServer(L"Bravo");
  auto c = NewServer(L"Charlie");
  const std::wstring stored = Text(c->handle) + L"," + Text(a->handle) + L"," + Text(b->handle);
  StoreOrder(stored);
  struct EndRequest {
    ~EndRequest() { win::EndShutdown(); }
  } end;
  // The request comes as the first server's node is made.
  class RequestingStatus : public TestPane {
   public:
    explicit RequestingStatus(IMainWindow* m) : TestPane(m, L"Status", RV_PANEOWNER_HOST, true) {}
    void SetTitle(const std::wstring& title) override {
      TestPane::SetTitle(title);
      win::BeginShutdown();
    }
  };
  HostPaneFactories panes = TestPanes();
  panes.panes[HostPaneKind::Status] = [](IMainWindow* m) { return std::make_unique<RequestingStatus>(m); };
  MakeTree(std::move(panes));
  EXPECT_EQ(TopTexts(), QStringList({"Charlie"}));
  tree->SaveServerOrder();
  tree.reset();
  EXPECT_EQ(StoredOrder(), stored);

  // Asked before the build (during the engine's load): no node at all.
  MakeTree();
  EXPECT_EQ(Servers()->topLevelItemCount(), 0);
  tree->SaveServerOrder();
  EXPECT_EQ(StoredOrder(), stored);

  win::EndShutdown();
  MakeTree();
  EXPECT_EQ(TopTexts(), QStringList({"Charlie", "Alpha", "Bravo"}));
}

// Servers whose keys were written by hand in braces, with an order written
// so too: shown in that order, and the order saved names the keys they
// have now, so that the next start shows them in it again.
TEST_F(TreeTest, ServerKeysAndOrderWrittenByHandInBracesKeepTheirOrder) {
  std::vector<std::wstring> keys;
  for (const wchar_t* name : {L"Alpha", L"Bravo", L"Charlie"}) keys.push_back(Text(NewServer(name)->handle));
  MultipleServerManager::DestroyInstance();
  for (const std::wstring& key : keys) {
    QFRegTool source, target, servers;
    ASSERT_EQ(source.OpenExistingKey(L"Servers\\" + key), 0);
    ASSERT_EQ(target.OpenKey(L"Servers\\{" + key + L"}"), 0);
    ASSERT_EQ(target.Replicate(source), 1);
    source.CloseKey();
    target.CloseKey();
    ASSERT_EQ(servers.OpenKey(L"Servers"), 0);
    ASSERT_EQ(servers.DeleteFolder(key.c_str()), 1);
  }
  StoreOrder(L"{" + keys[1] + L"},{" + keys[2] + L"},{" + keys[0] + L"}");
  ASSERT_EQ(Manager()->LoadServers(), RV_OK);
  EXPECT_TRUE(env.errors.empty());
  MakeTree();
  EXPECT_EQ(TopTexts(), QStringList({"Bravo", "Charlie", "Alpha"}));
  tree->SaveServerOrder();
  const std::wstring saved = keys[1] + L"," + keys[2] + L"," + keys[0];
  EXPECT_EQ(StoredOrder(), saved);
  for (const std::wstring& key : keys) {
    QFRegTool stored;
    EXPECT_EQ(stored.OpenExistingKey(L"Servers\\" + key), 0);
  }

  tree.reset();
  MultipleServerManager::DestroyInstance();
  ASSERT_EQ(Manager()->LoadServers(), RV_OK);
  MakeTree();
  EXPECT_EQ(TopTexts(), QStringList({"Bravo", "Charlie", "Alpha"}));
  tree->SaveServerOrder();
  EXPECT_EQ(StoredOrder(), saved);
}

// Servers added as a batch (an import) leave the last one selected, and
// none of the others selected meanwhile.
TEST_F(TreeTest, ServersAddedTogetherSelectOnlyTheLastAtTheEnd) {
  NewServer(L"Alpha", kValidGuid);
  MakeTree();
  Servers()->setCurrentItem(Top("Alpha"));
  tree->BeginAddingServers();
  tree->BeginAddingServers();  // nested: the outer end counts
  for (const wchar_t* name : {L"Bravo", L"Charlie", L"Delta"}) tree->AddServerNode(NewServer(name, kValidGuid));
  tree->EndAddingServers();
  EXPECT_EQ(Servers()->currentItem(), Top("Alpha"));
  tree->EndAddingServers();
  EXPECT_EQ(Servers()->currentItem(), Top("Delta"));
  // Outside a batch each added server is selected at once, as before.
  tree->AddServerNode(NewServer(L"Echo", kValidGuid));
  EXPECT_EQ(Servers()->currentItem(), Top("Echo"));
  tree->EndAddingServers();  // unmatched: nothing happens
  EXPECT_EQ(Servers()->currentItem(), Top("Echo"));
}

TEST_F(TreeTest, ABusyServerKeepsItsNodesWhenTheEngineRefusesToDelete) {
  auto a = NewServer(L"Alpha", kValidGuid);
  MakeTree();
  Data(*a)->SetBusy(true);
  QTest::mouseClick(tree->findChild<QPushButton*>("ctl1016"), Qt::LeftButton);
  EXPECT_EQ(Manager()->GetCount(), 1);
  ASSERT_NE(Top("Alpha"), nullptr);
  EXPECT_EQ(ChildTexts(Top("Alpha")), kWithValid);
  ASSERT_EQ(prompter->Questions().size(), 1u);
  EXPECT_EQ(prompter->Questions()[0].text, L"Error deleting server");
  EXPECT_EQ(prompter->Questions()[0].caption, L"Error");
  EXPECT_EQ(prompter->Questions()[0].owner, tree->GetWindow());
  ASSERT_EQ(env.errors.size(), 1u);  // the engine's own report first
  EXPECT_EQ(env.errors[0], "Can't Delete Server: \"Alpha\" is pinging and could not be deleted.");
  Data(*a)->SetBusy(false);
}

TEST_F(TreeTest, DraggingServersReordersAndStoresTheOrder) {
  auto a = NewServer(L"Alpha", kValidGuid);
  auto b = NewServer(L"Bravo");
  auto c = NewServer(L"Charlie");
  StoreOrder(Text(a->handle) + L"," + Text(b->handle) + L"," + Text(c->handle));
  MakeTree();
  Top("Alpha")->setExpanded(true);
  const auto order = [&](std::initializer_list<const MonitoredServerInfo*> servers) {
    std::wstring out;
    for (auto* s : servers) out += (out.empty() ? L"" : L",") + Text(s->handle);
    return out;
  };

  Drag(Top("Charlie"), Top("Alpha"));  // up onto the first: first
  EXPECT_EQ(TopTexts(), QStringList({"Charlie", "Alpha", "Bravo"}));
  EXPECT_EQ(StoredOrder(), order({c.get(), a.get(), b.get()}));
  // Children and their parent node came along.
  EXPECT_EQ(ChildTexts(Top("Alpha")), kWithValid);
  EXPECT_EQ(PaneNode::From(Top("Alpha")->child(0))->Proxy()->GetParentNode(), Top("Alpha"));
  EXPECT_TRUE(Top("Alpha")->isExpanded());

  Drag(Top("Alpha"), Top("Bravo"));  // down: after the target
  EXPECT_EQ(TopTexts(), QStringList({"Charlie", "Bravo", "Alpha"}));

  Drag(Top("Alpha"), Top("Alpha")->child(3));  // onto its own pane: only saved
  EXPECT_EQ(TopTexts(), QStringList({"Charlie", "Bravo", "Alpha"}));
  EXPECT_EQ(StoredOrder(), order({c.get(), b.get(), a.get()}));
  // The order as it is stored is not written again (each quit saves it).
  const std::uint64_t writes = win::RegWriteCount();
  tree->SaveServerOrder();
  EXPECT_EQ(win::RegWriteCount(), writes);

  // The drag moved no selection and asked nothing.
  EXPECT_EQ(main.questions, 0);

  // The next start shows the stored order.
  MakeTree();
  EXPECT_EQ(TopTexts(), QStringList({"Charlie", "Bravo", "Alpha"}));
}

TEST_F(TreeTest, ChangingTheTypeRebuildsThePluginNodes) {
  auto a = NewServer(L"Alpha");
  MakeTree();
  QTreeWidgetItem* node = Top("Alpha");
  // Without a plug-in the node can be neither expanded nor collapsed.
  node->setExpanded(true);
  EXPECT_FALSE(node->isExpanded());

  EXPECT_EQ(tree->ChangeSelectedServerType(Plugin(kValidGuid)), RV_OK);
  EXPECT_EQ(ChildTexts(node), kWithValid);
  EXPECT_TRUE(node->isExpanded());
  EXPECT_FALSE(node->icon(0).isNull());
  EXPECT_EQ(main.updateEnabled.back(), true);
  EXPECT_NE(ServerOf(node)->plugin, nullptr);  // the record all nodes share
  EXPECT_EQ(ServerOf(node->child(5)), ServerOf(node));
  node->setExpanded(false);  // with a plug-in the user may collapse it
  EXPECT_FALSE(node->isExpanded());
  node->setExpanded(true);

  // A busy server: the engine refuses, the nodes and the cursor come back.
  Data(*a)->SetBusy(true);
  EXPECT_EQ(tree->ChangeSelectedServerType(Plugin(kNullPortGuid)), RV_LOCKED);
  EXPECT_EQ(ChildTexts(node), kWithValid);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_EQ(prompter->Questions().size(), 1u);  // the user is told why
  EXPECT_NE(prompter->Questions()[0].text.find(L"being queried"), std::wstring::npos);
  Data(*a)->SetBusy(false);

  EXPECT_EQ(tree->ChangeSelectedServerType(nullptr), RV_OK);
  EXPECT_EQ(ChildTexts(node), kFixed);
  EXPECT_FALSE(node->isExpanded());
  EXPECT_EQ(main.updateEnabled.back(), false);
  EXPECT_EQ(ServerOf(node)->plugin, nullptr);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TreeTest, APluginsPanesComeLastAndGoWithTheirPlugin) {
  auto a = NewServer(L"Alpha", kValidGuid);
  RecordingPane console;
  Data(*a)->BeginUpdate();
  Data(*a)->AddPluginPane(&console);
  Data(*a)->EndUpdate();
  MakeTree();
  QTreeWidgetItem* node = Top("Alpha");
  EXPECT_EQ(ChildTexts(node), kWithValid + QStringList({"Pane"}));
  PaneTreeProxy* proxy = PaneNode::From(node->child(8))->Proxy();
  EXPECT_EQ(proxy->GetOwnerKind(), RV_PANEOWNER_PLUGIN);
  EXPECT_EQ(proxy->GetWindow(), console.GetWindow());

  // Another plug-in: the old one's panes and Join/Buddies go, its tables come.
  EXPECT_EQ(tree->ChangeSelectedServerType(Plugin(kNullPortGuid)), RV_OK);
  EXPECT_EQ(ChildTexts(node), QStringList({"Players", "Rules"}) + kFixed);
}

TEST_F(TreeTest, ColoursFollowMonitoringOnlyWithAPlugin) {
  auto a = NewServer(L"Alpha", kValidGuid);
  auto b = NewServer(L"Bravo");
  MakeTree();
  const auto monitor = [](RVSettings* s, bool on) { on ? s->StartMonitoring() : s->StopMonitoring(); };
  EXPECT_EQ(tree->NodeTextColour(Top("Alpha")), QColor(255, 0, 0));
  monitor(Settings(*a), true);
  EXPECT_EQ(tree->NodeTextColour(Top("Alpha")), QColor(0, 150, 50));
  monitor(Settings(*a), false);
  monitor(Settings(*b), true);
  EXPECT_FALSE(tree->NodeTextColour(Top("Bravo")).isValid());
  EXPECT_FALSE(tree->NodeTextColour(Top("Alpha")->child(0)).isValid());
  monitor(Settings(*b), false);
}

// Pixels of a row, as the tree paints it, drawn in the colour's hue: far
// more of its own channel than of the others (anti-aliased edges blend).
int PixelsOfHue(QTreeWidget* view, QTreeWidgetItem* node, int channel) {
  const QImage picture = view->viewport()->grab().toImage();
  QRect row = view->visualItemRect(node) & picture.rect();
  // The text only: a node's icon has colours of its own.
  if (!node->icon(0).isNull()) row.setLeft(row.left() + view->iconSize().width() + 6);
  int count = 0;
  for (int y = row.top(); y <= row.bottom(); ++y) {
    for (int x = row.left(); x <= row.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      const int rgb[] = {c.red(), c.green(), c.blue()};
      const int own = rgb[channel];
      bool dominant = own >= 100;
      for (int other = 0; other < 3; ++other)
        if (other != channel && own - rgb[other] < 60) dominant = false;
      if (dominant) ++count;
    }
  }
  return count;
}

TEST_F(TreeTest, TheSelectedServerIsDrawnInTheSelectionsTextColour) {
  auto a = NewServer(L"Monitored Alpha", kValidGuid);
  auto b = NewServer(L"Stopped Bravo", kValidGuid);
  MakeTree();
  Settings(*a)->StartMonitoring();
  constexpr int kRed = 0, kGreen = 1;
  struct Row {
    const char* selected;
    const char* other;
    int otherHue;
  };
  const Row rows[] = {{"Monitored Alpha", "Stopped Bravo", kRed}, {"Stopped Bravo", "Monitored Alpha", kGreen}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selected);
    Click(Top(row.selected));
    ASSERT_EQ(Servers()->selectedItems(), QList<QTreeWidgetItem*>{Top(row.selected)});
    QApplication::processEvents();
    // Not green or red on the selection; the other node keeps its colour.
    EXPECT_EQ(PixelsOfHue(Servers(), Top(row.selected), kGreen), 0);
    EXPECT_EQ(PixelsOfHue(Servers(), Top(row.selected), kRed), 0);
    EXPECT_GT(PixelsOfHue(Servers(), Top(row.other), row.otherHue), 0);
  }
  Settings(*a)->StopMonitoring();
}

TEST_F(TreeTest, ChangeOfNodeAsksFirstAndYesAppliesToTheOldServer) {
  auto a = NewServer(L"Alpha");
  auto b = NewServer(L"Bravo");
  main.FollowSelection();
  main.onCheck = [this] { return main.AskAsMainWindow(); };
  MakeTree();
  auto* status = static_cast<CStatusDlg*>(tree->Panes().Get(HostPaneKind::Status));
  ASSERT_EQ(Servers()->currentItem(), Top("Bravo"));
  ASSERT_EQ(status->GetServer()->handle, b->handle);
  auto* name = status->findChild<QLineEdit*>("ctl1062");

  struct Case {
    int answer;
    const char* typed;
    bool moved;
    std::wstring storedBravo;
  };
  const Case cases[] = {
      {win::IDCANCEL, "Bravo 2", false, L"Bravo"},  // stays, edit kept
      {win::IDNO, "Bravo 3", true, L"Bravo"},       // reset, then moves
      {win::IDYES, "Bravo 4", true, L"Bravo 4"},    // applied, then moves
  };
  for (const Case& c : cases) {
    Servers()->setCurrentItem(Top("Bravo"));
    ASSERT_EQ(RVPaneSelection::GetInstance()->GetServer()->handle, b->handle);
    name->setText(c.typed);
    ASSERT_TRUE(main.applyEnabled);
    prompter->Clear();
    prompter->AnswerBox(c.answer);
    Click(Top("Alpha"));
    ASSERT_EQ(prompter->Questions().size(), 1u) << c.typed;
    EXPECT_EQ(prompter->Questions()[0].caption, L"Unsaved Changes Detected");
    EXPECT_EQ(Servers()->currentItem() == Top("Alpha"), c.moved) << c.typed;
    EXPECT_EQ(RVPaneSelection::GetInstance()->GetServer()->handle, (c.moved ? a : b)->handle) << c.typed;
    Settings(*b)->ReadLock();
    EXPECT_EQ(Settings(*b)->GetUserSetServerName(), c.storedBravo) << c.typed;
    Settings(*b)->ReadUnlock();
    if (!c.moved) {
      EXPECT_EQ(name->text(), c.typed);
    }
  }
  // Yes retitled Bravo's own node, not the one selected next.
  EXPECT_TRUE(Top("Bravo 4"));
  EXPECT_TRUE(Top("Alpha"));
}

TEST_F(TreeTest, TabsAskSwitchTreesAndResumeABusyServer) {
  auto a = NewServer(L"Alpha", kValidGuid);
  MakeTree();
  auto* tabs = tree->findChild<QTabBar*>("ctl1002");
  auto* add = tree->findChild<QPushButton*>("ctl1017");
  auto* del = tree->findChild<QPushButton*>("ctl1016");

  main.onCheck = [] { return 1; };
  tabs->setCurrentIndex(1);
  EXPECT_EQ(tabs->currentIndex(), 0);
  EXPECT_EQ(tree->GetCurrentTab(), 0);
  EXPECT_TRUE(Servers()->isVisible());

  main.onCheck = nullptr;
  tabs->setCurrentIndex(1);
  EXPECT_EQ(tree->GetCurrentTab(), 1);
  EXPECT_FALSE(add->isEnabled() || del->isEnabled());
  EXPECT_EQ(main.pauses, 1);
  EXPECT_TRUE(tree->SettingsTree()->isVisible());
  EXPECT_FALSE(Servers()->isVisible());
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetPane(), tree->Panes().Get(HostPaneKind::About));
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetServer(), nullptr);

  Data(*a)->SetBusy(true);
  tabs->setCurrentIndex(0);
  EXPECT_TRUE(add->isEnabled() && del->isEnabled());
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetServer()->handle, a->handle);
  ASSERT_TRUE(QtPumpUntil([&] { return !main.pingStarted.empty(); }));
  EXPECT_EQ(main.pingStarted[0], a->handle);
  Data(*a)->SetBusy(false);

  // The About page from code leaves the remembered tab alone.
  tree->ShowAboutPage();
  EXPECT_EQ(tabs->currentIndex(), 1);
  EXPECT_EQ(tree->GetCurrentTab(), 0);
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetPane(), tree->Panes().Get(HostPaneKind::About));
  tabs->setCurrentIndex(0);
  EXPECT_TRUE(Servers()->isVisible());
}

TEST_F(TreeTest, RetitleAndFind) {
  auto a = NewServer(L"Alpha");
  auto b = NewServer(L"Bravo");
  MakeTree();
  ASSERT_EQ(tree->SelectServer(a->handle), 1);
  Settings(*a)->WriteLock();
  Settings(*a)->SetUserSetServerName(L"Home");
  Settings(*a)->WriteUnlock();
  tree->UpdateSelectedServerTitle();
  EXPECT_EQ(TopTexts(), QStringList({"Bravo", "Home"}));
  EXPECT_EQ(main.title, L"Home");
  EXPECT_EQ(*tree->Panes().Get(HostPaneKind::Status)->GetName(), L"Home");

  PaneTreeProxy* proxy = nullptr;
  MonitoredServerInfo* info = nullptr;
  EXPECT_EQ(tree->FindServer(b->handle, &proxy, &info), 1);
  EXPECT_EQ(info->handle, b->handle);
  EXPECT_EQ(proxy, PaneNode::From(Top("Bravo"))->Proxy());
  EXPECT_EQ(tree->FindServer(RVHandle("nobody"), &proxy, &info), 0);
  EXPECT_EQ(proxy, nullptr);
  EXPECT_EQ(info, nullptr);
  EXPECT_EQ(tree->SelectServer(RVHandle("nobody")), 0);
}

TEST_F(TreeTest, TheStatusPanesTypeListRetypesTheSelectedServer) {
  auto a = NewServer(L"Alpha");
  main.FollowSelection();
  MakeTree();
  auto* status = static_cast<CStatusDlg*>(tree->Panes().Get(HostPaneKind::Status));
  auto* types = status->findChild<QComboBox*>("ctl1066");
  const int valid = types->findText("Test Valid");
  types->setCurrentIndex(valid);
  emit types->activated(valid);

  QTreeWidgetItem* node = Top("Alpha");
  EXPECT_EQ(ChildTexts(node), kWithValid);
  EXPECT_TRUE(node->isExpanded());
  // The tree told the pane, which shows the plug-in's default port, applied.
  EXPECT_EQ(status->findChild<QLineEdit*>("ctl1010")->text(), "27015");
  EXPECT_EQ(types->currentText(), "Test Valid");
  Settings(*a)->ReadLock();
  EXPECT_EQ(Settings(*a)->GetServerPort(), 27015);
  EXPECT_EQ(Settings(*a)->GetPluginHandle(), RVHandle(kValidGuid));
  Settings(*a)->ReadUnlock();
  EXPECT_FALSE(main.applyEnabled || main.resetEnabled);

  // A query started after the list was enabled: the change is refused, the
  // user told, and the list shows the type the server has.
  Data(*a)->SetBusy(true);
  const int other = types->findText("Test Null Port");
  types->setCurrentIndex(other);
  emit types->activated(other);
  Data(*a)->SetBusy(false);
  EXPECT_EQ(prompter->Questions().size(), 1u);
  EXPECT_EQ(types->currentText(), "Test Valid");
  EXPECT_EQ(ChildTexts(node), kWithValid);
  Settings(*a)->ReadLock();
  EXPECT_EQ(Settings(*a)->GetServerPort(), 27015);
  EXPECT_EQ(Settings(*a)->GetPluginHandle(), RVHandle(kValidGuid));
  Settings(*a)->ReadUnlock();
}

TEST(HostPaneSet, CreationStopsAtTheFirstPaneThatFails) {
  FakeMainWindow main;
  HostPaneFactories f;
  const auto make = [](const wchar_t* title) {
    return [=](IMainWindow* m) { return std::make_unique<TestPane>(m, title, RV_PANEOWNER_HOST, false); };
  };
  f.panes[HostPaneKind::Status] = make(L"Status");
  f.panes[HostPaneKind::Join] = [](IMainWindow*) -> std::unique_ptr<RVHostPane> { throw std::runtime_error("no"); };
  f.panes[HostPaneKind::Timing] = make(L"Timing");
  f.panes[HostPaneKind::About] = make(L"About");
  HostPaneSet set(&main, f);
  EXPECT_FALSE(set.CreateServerPanes());
  EXPECT_NE(set.Get(HostPaneKind::Status), nullptr);
  EXPECT_EQ(set.Get(HostPaneKind::Join), nullptr);
  EXPECT_EQ(set.Get(HostPaneKind::Timing), nullptr);  // after the failure: not made
  EXPECT_EQ(set.Get(HostPaneKind::Users), nullptr);   // not in the program: no failure
  EXPECT_TRUE(set.CreateSettingsPanes());
  ASSERT_NE(set.GetAbout(), nullptr);
  EXPECT_EQ(set.GetAbout(), set.GetAbout());  // made once
  EXPECT_EQ(set.GetAbout()->parentWidget(), &main.widget);
  EXPECT_FALSE(set.GetAbout()->isVisible());
  set.DestroyServerPanes();
  EXPECT_EQ(set.Get(HostPaneKind::Status), nullptr);
  EXPECT_NE(set.GetAbout(), nullptr);
}

}  // namespace

}  // namespace ui_CRavensightTreeDlg
