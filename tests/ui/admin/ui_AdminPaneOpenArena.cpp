// The Admin pane in the program, as its user meets it, against the real
// Quake 3 engine server with Kyanite: the pane shown from the server tree,
// "status" typed in the console, the password and line limit applied and
// back after a restart, and a bot kicked from the players list.
#include "main/CRavensightDlg.h"
#include "main/ProgramStartup.h"
#include "panes/RVPaneSelection.h"
#include "panes/ServerAccess.h"
#include "plugins/MultiplePluginManager.h"
#include "plugins/ServerPlugin.h"
#include "settings/RVSettings.h"
#include "servers/IManagedData.h"
#include "data/RuntimeServerData.h"
#include "tree/CRavensightTreeDlg.h"
#include "panes/ReportList.h"
#include "users/CUsersDlg.h"
#include "plugins/HostMenu.h"

#include "RVHostApi/IRVServerData.h"
#include "RVServices/MenuRowColStruct.h"
#include "RVServices/RVPluginMenu.h"
#include "support/FixturePlugins.h"
#include "support/Quake3Server.h"
#include "support/RequirePeer.h"
#include "support/RunProgram.h"
#include "support/TempRegistry.h"
#include "support/qt_pump.h"
#include "win/prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_AdminPaneOpenArena {

using namespace std::chrono_literals;

namespace {

constexpr const char* kKyanite = "f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca";
constexpr const char* kBot = "Sarge";

template <typename W>
W* Find(QWidget* parent, int id) {
  return parent->findChild<W*>(QStringLiteral("ctl%1").arg(id));
}

class AdminPaneOpenArena : public testing::Test {
 protected:
  void SetUp() override {
    win::SetPrompter(prompter);
    std::filesystem::copy_file(BinDir() + "/plugins/Kyanite.rvplugin", plugins.Path() / "Kyanite.rvplugin");
  }
  void TearDown() override {
    if (dialog) ProgramStartup::Shutdown(dialog, nullptr);
    win::SetPrompter(nullptr);
  }

  void Start() {
    dialog = ProgramStartup::Run(CommandLineSwitches{{L"plgpath", plugins.Folder()}}, nullptr);
    ASSERT_TRUE(dialog);
  }
  void Restart() {
    ProgramStartup::Shutdown(dialog, nullptr);
    Start();
  }
  QTreeWidgetItem* ServerNode() { return dialog->Tree()->ServerTree()->topLevelItem(0); }
  MonitoredServerInfo* SelectServer() {
    dialog->Tree()->ServerTree()->setCurrentItem(ServerNode());
    return RVPaneSelection::GetInstance()->GetServer();
  }
  // Selects the server's node of that title; the pane the main window shows.
  QWidget* ShowPane(const QString& title, const char* paneName) {
    QTreeWidgetItem* server = ServerNode();
    for (int i = 0; i < server->childCount(); ++i)
      if (server->child(i)->text(0) == title) dialog->Tree()->ServerTree()->setCurrentItem(server->child(i));
    QtPumpUntil([] { return false; }, 50);
    QWidget* pane = dialog->findChild<QWidget*>(paneName);
    return pane && pane->isVisible() ? pane : nullptr;
  }
  QWidget* ShowAdminPane() { return ShowPane("Admin", "dlg154"); }
  QPushButton* MainButton(int id) { return Find<QPushButton>(dialog.get(), id); }
  // One refresh of the selected server, as the Update button runs it.
  void Refresh(MonitoredServerInfo* info) {
    dialog->RefreshSelected();
    QtPumpUntil([&] { return info->data->IsBusy(); }, 2000);
    ASSERT_TRUE(QtPumpUntil([&] { return !info->data->IsBusy(); }, 30000));
  }
  static int BotRow(MonitoredServerInfo* info) {
    IRVServerData* data = DataOf(info);
    data->BeginRead();
    int found = -1;
    for (int row = 0; row < data->GetNumRows(L"UsersTable"); ++row) {
      std::wstring name;
      data->GetData(L"UsersTable", 0, row, name);
      if (name.find(L"Sarge") != std::wstring::npos) found = row;
    }
    data->EndRead();
    return found;
  }

  TempRegistry registry;
  std::shared_ptr<win::ScriptedPrompter> prompter = std::make_shared<win::ScriptedPrompter>();
  ScratchFolder plugins;
  std::unique_ptr<CRavensightDlg> dialog;
};

}  // namespace

TEST_F(AdminPaneOpenArena, ConsoleSettingsAndKickAsTheUserDoes) {
  RV_REQUIRE_PEER(Quake3Server::Missing());
  Quake3Server::Options options;
  options.bots = {kBot};
  Quake3Server server(options);
  ASSERT_TRUE(server.WaitUntilAnswering(120s)) << server.LogTail();

  // A new Kyanite server at the game server's address.
  Start();
  dialog->Tree()->AddServer();
  MonitoredServerInfo* info = SelectServer();
  ASSERT_NE(info, nullptr);
  RVSettings* settings = SettingsOf(info);
  settings->WriteLock();
  settings->SetServerAddress(L"127.0.0.1");
  settings->SetServerPort(server.Port());
  settings->SetTimeout(10);
  settings->WriteUnlock();
  settings->Save();
  ASSERT_EQ(dialog->ChangeSelectedServerType(MultiplePluginManager::GetInstance()->FindPlugin(RVHandle(kKyanite))), 1);
  Restart();
  info = SelectServer();
  ASSERT_NE(info, nullptr);

  // Settings: the password, remembered, and a line limit; Apply.
  QWidget* pane = ShowAdminPane();
  ASSERT_NE(pane, nullptr) << "no Admin pane shown for the Kyanite server";
  EXPECT_EQ(pane->parentWidget()->window(), dialog.get());
  auto* tabs = Find<QTabWidget>(pane, 110);
  tabs->setCurrentIndex(1);
  QWidget* settingsPage = tabs->currentWidget();
  QTest::keyClicks(Find<QLineEdit>(settingsPage, 1005), QString::fromStdString(options.rconPassword));
  Find<QCheckBox>(settingsPage, 1004)->click();
  auto* lines = Find<QLineEdit>(settingsPage, 1006);
  lines->clear();
  QTest::keyClicks(lines, "200");
  ASSERT_TRUE(MainButton(1040)->isEnabled());
  QTest::mouseClick(MainButton(1040), Qt::LeftButton);
  EXPECT_FALSE(MainButton(1040)->isEnabled());

  // Console: "status" shows the server's reply lines.
  tabs->setCurrentIndex(0);
  QWidget* consolePage = tabs->currentWidget();
  auto* command = Find<QLineEdit>(consolePage, 1006);
  auto* console = Find<QPlainTextEdit>(consolePage, 1008);
  QTest::keyClicks(command, "status");
  QTest::keyClick(command, Qt::Key_Return);
  EXPECT_EQ(command->text(), "Sending Command...");
  ASSERT_TRUE(QtPumpUntil([&] { return Find<QPushButton>(consolePage, 1007)->isEnabled(); }, 30000));
  EXPECT_TRUE(console->toPlainText().contains("> status")) << console->toPlainText().toStdString();
  EXPECT_TRUE(console->toPlainText().contains("map: oa_dm1")) << console->toPlainText().toStdString();
  EXPECT_TRUE(console->toPlainText().contains(kBot)) << console->toPlainText().toStdString();

  // After a restart the settings are back.
  Restart();
  info = SelectServer();
  pane = ShowAdminPane();
  ASSERT_NE(pane, nullptr);
  tabs = Find<QTabWidget>(pane, 110);
  tabs->setCurrentIndex(1);
  settingsPage = tabs->currentWidget();
  EXPECT_EQ(Find<QLineEdit>(settingsPage, 1005)->text().toStdString(), options.rconPassword);
  EXPECT_TRUE(Find<QCheckBox>(settingsPage, 1004)->isChecked());
  EXPECT_EQ(Find<QLineEdit>(settingsPage, 1006)->text(), "200");
  tabs->setCurrentIndex(0);

  // Kick the bot from the players list: the dialog shows the answer, and
  // the next refresh no longer lists it.
  Refresh(info);
  ASSERT_GE(BotRow(info), 0) << "the bot is not in the players list";
  QWidget* players = ShowPane("Players", "dlg110");
  ASSERT_NE(players, nullptr);
  auto* list = players->findChild<ReportList*>();
  ASSERT_NE(list, nullptr);
  QTreeWidgetItem* botItem = nullptr;
  for (int r = 0; r < list->topLevelItemCount(); ++r)
    if (list->topLevelItem(r)->text(0).contains(kBot)) botItem = list->topLevelItem(r);
  ASSERT_NE(botItem, nullptr);
  // The right-click on the bot's row, as the Users pane builds its menu, and
  // the pick of "Kick".
  HostMenu items;
  RVPluginMenu menu;
  MenuRowColStruct cell;
  ASSERT_TRUE(static_cast<CUsersDlg*>(players)->BuildUsersMenu(list->visualItemRect(botItem).center(), items, menu, cell));
  ASSERT_EQ(items.GetItems().size(), 1u);
  EXPECT_EQ(items.GetItems()[0].text, L"Kick");
  EXPECT_FALSE(items.GetItems()[0].grayed);
  EXPECT_EQ(menu.ExecuteMenuAction(items.GetItems()[0].id), RV_OK);
  QDialog* progress = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "dlg500") progress = qobject_cast<QDialog*>(w);
  if (!progress) progress = dialog->findChild<QDialog*>("dlg500");
  ASSERT_NE(progress, nullptr);
  EXPECT_TRUE(progress->isVisible());
  EXPECT_EQ(Find<QPlainTextEdit>(progress, 1006)->toPlainText(), QStringLiteral("kick \"%1\"").arg(kBot));
  auto* reply = Find<QPlainTextEdit>(progress, 1005);
  ASSERT_TRUE(QtPumpUntil([&] { return reply->isVisible(); }, 30000));
  EXPECT_TRUE(reply->toPlainText().contains("was kicked")) << reply->toPlainText().toStdString();
  if (const char* file = std::getenv("RV_ADMIN_PICTURE")) {
    progress->grab().save(QString(file) + "-dialog.png");
    dialog->grab().save(QString(file) + "-main.png");
  }
  QTest::mouseClick(Find<QPushButton>(progress, 1), Qt::LeftButton);
  EXPECT_FALSE(progress->isVisible());
  Refresh(info);
  EXPECT_EQ(BotRow(info), -1) << "the kicked bot is still listed";
  bool listed = false;
  for (int r = 0; r < list->topLevelItemCount(); ++r) listed |= list->topLevelItem(r)->text(0).contains(kBot);
  EXPECT_FALSE(listed);
}

}  // namespace ui_AdminPaneOpenArena
