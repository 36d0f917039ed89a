// Beryl in the program, as its user meets it: a Medal of Honor server
// (a scripted status server and a scripted console on the game port the
// status names) refreshed, its Players table with both "Ping" columns and no
// players-list commands, and "status" typed in the Admin pane's console going
// to the game port with the password applied on the Settings page.
#include "main/CRavensightDlg.h"
#include "main/ProgramStartup.h"
#include "panes/ReportList.h"
#include "panes/RVPaneSelection.h"
#include "panes/ServerAccess.h"
#include "plugins/HostMenu.h"
#include "plugins/MultiplePluginManager.h"
#include "settings/RVSettings.h"
#include "data/RuntimeServerData.h"
#include "servers/IManagedData.h"
#include "tree/CRavensightTreeDlg.h"
#include "users/CUsersDlg.h"

#include "RVServices/MenuRowColStruct.h"
#include "RVServices/RVPluginMenu.h"
#include "peers/GameSpy1Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/FixturePlugins.h"
#include "support/RunProgram.h"
#include "support/TempRegistry.h"
#include "support/qt_pump.h"
#include "win/prompter.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

constexpr const char* kBeryl = "492338bf-22b6-4b44-8b35-df923e70e493";

template <typename W>
W* Find(QWidget* parent, int id) {
  return parent->findChild<W*>(QStringLiteral("ctl%1").arg(id));
}

QWidget* ShowPane(CRavensightDlg& dialog, const QString& title, const char* paneName) {
  QTreeWidgetItem* server = dialog.Tree()->ServerTree()->topLevelItem(0);
  for (int i = 0; i < server->childCount(); ++i)
    if (server->child(i)->text(0) == title) dialog.Tree()->ServerTree()->setCurrentItem(server->child(i));
  QtPumpUntil([] { return false; }, 50);
  QWidget* pane = dialog.findChild<QWidget*>(paneName);
  return pane && pane->isVisible() ? pane : nullptr;
}

}  // namespace

TEST(AdminPaneBeryl, RefreshPlayersAndConsoleOnTheGamePort) {
  ScriptedUdpPeer console(ScriptedUdpPeer::Always({"\xff\xff\xff\xffprint\nmap: obj/obj_team3\n"s}));
  ScriptedUdpPeer query(ScriptedUdpPeer::Always(GameSpy1Script::Reply(
      {"\\hostname\\Omaha\\mapname\\obj/obj_team3\\maxplayers\\20\\numplayers\\1\\hostport\\" +
       std::to_string(console.Port()) + "\\player_0\\Ann\\frags_0\\7\\ping_0\\48\\deaths_0\\2"},
      5)));

  TempRegistry registry;
  auto prompter = std::make_shared<win::ScriptedPrompter>();
  win::SetPrompter(prompter);
  ScratchFolder plugins;
  std::filesystem::copy_file(BinDir() + "/plugins/Beryl.rvplugin", plugins.Path() / "Beryl.rvplugin");
  auto dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", plugins.Folder()}}, nullptr);
  ASSERT_TRUE(dialog);
  QTreeWidget* tree = dialog->Tree()->ServerTree();
  dialog->Tree()->AddServer();
  tree->setCurrentItem(tree->topLevelItem(0));
  MonitoredServerInfo* info = RVPaneSelection::GetInstance()->GetServer();
  ASSERT_NE(info, nullptr);
  RVSettings* settings = SettingsOf(info);
  settings->WriteLock();
  settings->SetServerAddress(L"127.0.0.1");
  settings->SetServerPort(query.Port());
  settings->SetTimeout(1);
  settings->WriteUnlock();
  settings->Save();
  ASSERT_EQ(dialog->ChangeSelectedServerType(MultiplePluginManager::GetInstance()->FindPlugin(RVHandle(kBeryl))), 1);
  info = RVPaneSelection::GetInstance()->GetServer();
  ASSERT_NE(info, nullptr);

  // One refresh, as the Update button runs it.
  dialog->RefreshSelected();
  QtPumpUntil([&] { return info->data->IsBusy(); }, 2000);
  ASSERT_TRUE(QtPumpUntil([&] { return !info->data->IsBusy(); }, 30000));
  RuntimeServerData* data = DataOf(info);
  data->BeginRead();
  EXPECT_EQ(data->GetStatusText(), L"1/20 players on Omaha");
  data->EndRead();

  // The Players table, and no command on a right-click of a player.
  QWidget* players = ShowPane(*dialog, "Players", "dlg110");
  ASSERT_NE(players, nullptr);
  auto* list = players->findChild<ReportList*>();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->topLevelItemCount(), 1);
  QStringList headers;
  for (int col = 0; col < list->headerItem()->columnCount(); ++col) headers << list->headerItem()->text(col);
  EXPECT_EQ(headers, (QStringList{"Name", "Score", "Ping", "Ping"}));
  QStringList cells;
  for (int col = 0; col < 4; ++col) cells << list->topLevelItem(0)->text(col);
  EXPECT_EQ(cells, (QStringList{"Ann", "7", "48", "2"}));
  HostMenu items;
  RVPluginMenu menu;
  MenuRowColStruct cell;
  static_cast<CUsersDlg*>(players)->BuildUsersMenu(list->visualItemRect(list->topLevelItem(0)).center(), items, menu,
                                                   cell);
  EXPECT_TRUE(items.GetItems().empty());

  // Admin: the password on the Settings page, applied; "status" in the console.
  QWidget* pane = ShowPane(*dialog, "Admin", "dlg154");
  ASSERT_NE(pane, nullptr) << "no Admin pane shown for the Beryl server";
  auto* tabs = Find<QTabWidget>(pane, 110);
  tabs->setCurrentIndex(1);
  QTest::keyClicks(Find<QLineEdit>(tabs->currentWidget(), 1005), "pass word");
  QPushButton* apply = Find<QPushButton>(dialog.get(), 1040);
  ASSERT_TRUE(apply->isEnabled());
  QTest::mouseClick(apply, Qt::LeftButton);
  tabs->setCurrentIndex(0);
  QWidget* consolePage = tabs->currentWidget();
  auto* command = Find<QLineEdit>(consolePage, 1006);
  auto* text = Find<QPlainTextEdit>(consolePage, 1008);
  QTest::keyClicks(command, "status");
  QTest::keyClick(command, Qt::Key_Return);
  ASSERT_TRUE(QtPumpUntil([&] { return Find<QPushButton>(consolePage, 1007)->isEnabled(); }, 30000));
  EXPECT_TRUE(text->toPlainText().contains("> status\nmap: obj/obj_team3")) << text->toPlainText().toStdString();
  EXPECT_EQ(console.Requests(), std::vector<std::string>{"\xff\xff\xff\xffrcon \"pass word\" status\0"s});
  if (const char* file = std::getenv("RV_ADMIN_PICTURE")) dialog->grab().save(QString(file) + "-beryl.png");

  ProgramStartup::Shutdown(dialog, nullptr);
  win::SetPrompter(nullptr);
}
