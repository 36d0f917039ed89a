// The players and rules panes as a user meets them: the program started in
// process with the real Kyanite plug-in, a server added and pointed at the
// real Quake 3 engine server on 127.0.0.1 through the Status pane, then
// Update: the bots with score and ping in the Users pane, the rules in the
// List pane, and the next refresh changing the rows in place.
#include "main/CRavensightDlg.h"
#include "main/MainWindowMessages.h"
#include "main/ProgramStartup.h"
#include "panes/RVPaneSelection.h"
#include "panes/ReportList.h"
#include "plugins/MultiplePluginManager.h"
#include "plugins/ServerPlugin.h"
#include "status/CStatusDlg.h"
#include "support/FixturePlugins.h"
#include "support/Quake3Server.h"
#include "support/RequirePeer.h"
#include "support/RunProgram.h"
#include "support/TempRegistry.h"
#include "support/qt_pump.h"
#include "tree/CRavensightTreeDlg.h"
#include "users/CUsersDlg.h"
#include "win/prompter.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

QStringList Column(ReportList* list, int c) {
  QStringList out;
  for (int r = 0; r < list->topLevelItemCount(); ++r) out << list->topLevelItem(r)->text(c);
  return out;
}

bool AllNumbers(const QStringList& cells) {
  for (const QString& cell : cells) {
    bool ok = false;
    cell.toInt(&ok);
    if (!ok) return false;
  }
  return !cells.isEmpty();
}

QTreeWidgetItem* ChildNamed(QTreeWidgetItem* node, const QString& text) {
  for (int i = 0; i < node->childCount(); ++i)
    if (node->child(i)->text(0) == text) return node->child(i);
  return nullptr;
}

TEST(PlayersPanesQuake3, BotsAndRulesOfTheRealServerShowAndChangeInPlace) {
  RV_REQUIRE_PEER(Quake3Server::Missing());
  Quake3Server::Options options;
  options.hostName = "Ravensight Panes";
  options.bots = {"Sarge", "Grunt"};
  Quake3Server q3(options);
  ASSERT_TRUE(q3.Started()) << "could not start " << Quake3Server::kProgram;
  ASSERT_TRUE(q3.WaitUntilAnswering(std::chrono::seconds(120))) << q3.LogTail();

  TempRegistry registry;
  win::SetPrompter(std::make_shared<win::ScriptedPrompter>());
  ScratchFolder plugins;
  std::filesystem::copy_file(BinDir() + "/plugins/Kyanite.rvplugin", plugins.Path() / "Kyanite.rvplugin");
  auto dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", plugins.Folder()}}, nullptr);
  ASSERT_TRUE(dialog);
  dialog->resize(700, 500);
  CRavensightTreeDlg* tree = dialog->Tree();
  QTreeWidget* servers = tree->ServerTree();
  auto* update = dialog->findChild<QPushButton*>(QString("ctl%1").arg(mainwnd::IDC_UPDATE));
  auto* apply = dialog->findChild<QPushButton*>(QString("ctl%1").arg(mainwnd::IDC_APPLY));
  ASSERT_TRUE(update && apply);

  // New server, type Kyanite, address typed into the Status pane, Apply.
  tree->AddServer();
  ASSERT_EQ(servers->topLevelItemCount(), 1);
  QTreeWidgetItem* node = servers->topLevelItem(0);
  servers->setCurrentItem(node);
  ServerPlugin* kyanite = nullptr;
  for (ServerPlugin* plugin : MultiplePluginManager::GetInstance()->GetPlugins())
    if (plugin->GetName() == L"Quake 3 Arena") kyanite = plugin;
  ASSERT_NE(kyanite, nullptr);
  ASSERT_EQ(dialog->ChangeSelectedServerType(kyanite), 1);
  auto* status = static_cast<CStatusDlg*>(tree->Panes().Get(HostPaneKind::Status));
  status->findChild<QLineEdit*>("ctl1009")->setText(QString("127.0.0.1:%1").arg(q3.Port()));
  ASSERT_TRUE(apply->isEnabled());
  apply->click();

  QTreeWidgetItem* playersNode = ChildNamed(node, "Players");
  QTreeWidgetItem* rulesNode = ChildNamed(node, "Rules");
  ASSERT_TRUE(playersNode && rulesNode);
  servers->setCurrentItem(playersNode);
  auto* users = static_cast<CUsersDlg*>(tree->Panes().Get(HostPaneKind::Users));
  ASSERT_EQ(RVPaneSelection::GetInstance()->GetPane(), users);
  ReportList* list = users->List();
  EXPECT_TRUE(users->isVisible());

  // One refresh, as the Update button does it; done when Update comes back.
  const auto refresh = [&] {
    EXPECT_TRUE(QtPumpUntil([&] { return update->isEnabled(); }, 30000));
    update->click();
    EXPECT_FALSE(update->isEnabled());  // the query started
    return QtPumpUntil([&] { return update->isEnabled(); }, 30000);
  };
  // The bots join a moment after the server first answers.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  do {
    ASSERT_TRUE(refresh());
    if (list->topLevelItemCount() == 2) break;
    QtPumpUntil([] { return false; }, 500);
  } while (std::chrono::steady_clock::now() < deadline);

  ASSERT_EQ(list->topLevelItemCount(), 2) << q3.LogTail();
  QStringList titles;
  for (int c = 0; c < list->columnCount(); ++c) titles << list->headerItem()->text(c);
  EXPECT_EQ(titles, QStringList({"Name", "Score", "Ping"}));
  QStringList names = Column(list, 0);
  names.sort();
  EXPECT_EQ(names, QStringList({"Grunt", "Sarge"}));
  EXPECT_TRUE(AllNumbers(Column(list, 1))) << Column(list, 1).join(",").toStdString();
  EXPECT_TRUE(AllNumbers(Column(list, 2))) << Column(list, 2).join(",").toStdString();

  // The next refresh rewrites the same rows; the selected bot stays selected.
  const int sargeRow = Column(list, 0).indexOf("Sarge");
  list->setCurrentItem(list->topLevelItem(sargeRow));
  QTreeWidgetItem* first = list->topLevelItem(0);
  QTreeWidgetItem* second = list->topLevelItem(1);
  ASSERT_TRUE(refresh());
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0), first);
  EXPECT_EQ(list->topLevelItem(1), second);
  ASSERT_NE(list->currentItem(), nullptr);
  EXPECT_EQ(list->currentItem()->text(0), "Sarge");
  EXPECT_TRUE(list->currentItem()->isSelected());
  if (const char* file = std::getenv("RV_USERS_PANE_PICTURE")) dialog->grab().save(file);

  // The rules, in the List pane.
  servers->setCurrentItem(rulesNode);
  ReportList* rules = static_cast<RVTablePane*>(tree->Panes().Get(HostPaneKind::List))->List();
  EXPECT_EQ(dialog->Title(), L"Rules");
  const QStringList keys = Column(rules, 0);
  const int gamename = keys.indexOf("gamename");
  ASSERT_GE(gamename, 0) << keys.join(",").toStdString();
  EXPECT_EQ(rules->topLevelItem(gamename)->text(1), "baseoa");
  EXPECT_TRUE(keys.contains("fraglimit") && keys.contains("g_gametype")) << keys.join(",").toStdString();
  if (const char* file = std::getenv("RV_LIST_PANE_PICTURE")) dialog->grab().save(file);

  ProgramStartup::Shutdown(dialog, nullptr);
  win::SetPrompter(nullptr);
}

}  // namespace
