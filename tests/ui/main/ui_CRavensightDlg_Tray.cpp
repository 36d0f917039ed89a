// The tray menu in the running program, reached by clicks on the icons of
// the tray's recording back end: the window's commands on the program's
// icon; Join and the players (their names shown literally) on a server's
// icon, built anew on every right click; a server deleted while its menu is
// open; and Join from the menu starting the game client end to end.
#include "ui/main/ProgramFixture.h"

#include "peers/ScriptedUdpPeer.h"
#include "support/PluginRecorder.h"

#include "data/RuntimeServerData.h"
#include "join/CJoinDlg.h"
#include "join/CPropertyListCtrl.h"
#include "main/MainWindowMessages.h"
#include "tray/ToolTray.h"

#include <QAction>
#include <QMenu>

// A namespace of its own: the folder's test files compile as one unit.
namespace ui_CRavensightDlg_Tray {

namespace {

using namespace mainwnd;

class TrayMenuTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    PluginRecorder::Get().Clear();
  }
  // The menu of a right click on the icon with that callback message.
  QMenu* RightClick(win::UINT icon) {
    QMenu* before = dialog->TrayMenu();
    win::TrayIconActivated(hwnd, icon, win::WM_RBUTTONUP);
    PumpUntil([&] { return dialog->TrayMenu() && dialog->TrayMenu() != before; }, std::chrono::seconds(5));
    return dialog->TrayMenu() != before ? dialog->TrayMenu() : nullptr;
  }
  static int IconOf(const std::shared_ptr<MonitoredServerInfo>& server) {
    return MultipleServerManager::GetInstance()->EntryAt(server->index)->trayIconId;
  }
  // "Text" per item, "(off)" when disabled, "|" for a separator, "[Title: items]"
  // for a submenu.
  static std::string Describe(QMenu* menu) {
    std::string out;
    for (QAction* action : menu->actions()) {
      if (!out.empty()) out += ",";
      if (action->isSeparator()) {
        out += "|";
      } else if (action->menu()) {
        out += "[" + action->text().toStdString() + ":" + Describe(action->menu()) + "]";
      } else {
        out += action->text().toStdString() + (action->isEnabled() ? "" : "(off)");
      }
    }
    return out;
  }
  void Choose(QMenu* menu, const char* name) {
    QAction* action = menu->findChild<QAction*>(name);
    ASSERT_NE(action, nullptr) << name;
    action->trigger();
    Pump();
  }
  std::shared_ptr<MonitoredServerInfo> Monitored(const char* guid, const std::wstring& name, int port) {
    auto server = AddServer(guid, name, port);
    EXPECT_EQ(dialog->SetSelectedServerMonitoring(true), 1);
    EXPECT_TRUE(PumpUntil([&] { return !IsBusy(server); }, std::chrono::seconds(20)));
    EXPECT_GT(IconOf(server), 0);
    // Shown as the server's icon alert shows it.
    EXPECT_EQ(ToolTray::GetInstance()->displayIcon(server->handle, true), RV_OK);
    return server;
  }
  std::vector<std::string> Joins() { return PluginRecorder::Get().LinesOf("RVTestValid.rvplugin", "join"); }
};

std::string Players(const std::vector<std::string>& names) {
  std::string reply = "name=Box\nmap=dm1\nmax=8\n";
  for (const std::string& name : names) reply += "player=" + name + "\t1\n";
  return reply;
}

TEST_F(TrayMenuTest, TheProgramsIconOffersTheWindowsCommandsOnly) {
  QMenu* menu = RightClick(WM_RV_MAIN_TRAY_ICON);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Describe(menu), "Minimize,Restore(off),|,About,Help,|,Quit,|,Update");
  Choose(menu, "tray2126");
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(dialog->TrayMenu(), nullptr);
  EXPECT_EQ(StoredShowMainDialog(), 0u);

  menu = RightClick(WM_RV_MAIN_TRAY_ICON);
  EXPECT_EQ(Describe(menu), "Minimize(off),Restore,|,About,Help,|,Quit,|,Update");
  Choose(menu, "tray2128");
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(StoredShowMainDialog(), 1u);

  // A double click brings the window back too.
  dialog->ShowMainWindow(false);
  win::TrayIconActivated(hwnd, WM_RV_MAIN_TRAY_ICON, win::WM_LBUTTONDBLCLK);
  PumpUntil([this] { return dialog->isVisible(); }, std::chrono::seconds(5));
  EXPECT_TRUE(dialog->isVisible());
}

TEST_F(TrayMenuTest, AServersIconAddsJoinAndItsCurrentPlayersBuiltOnEveryClick) {
  std::atomic<int> round{0};
  ScriptedUdpPeer peer([&round](int, const std::string&) {
    return std::vector<std::string>{round == 0 ? Players({"Tom & Jerry", "&Ann"}) : Players({"Zed"})};
  });
  auto server = Monitored(kValidGuid, L"Players Box", peer.Port());
  auto other = AddServer(kValidGuid, L"Selected", peer.Port());
  QMenu* menu = RightClick(IconOf(server));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Describe(menu),
            "Minimize,Restore(off),|,About,Help,|,Join,[Players:Tom && Jerry,&&Ann],|,Quit,|,Update");
  EXPECT_NE(menu->findChild<QAction*>("tray3024"), nullptr);
  EXPECT_EQ(menu->findChild<QAction*>("tray3025")->text(), "Tom && Jerry");

  // A player's row does nothing but close the menu.
  Choose(menu, "tray3026");
  EXPECT_EQ(dialog->TrayMenu(), nullptr);
  EXPECT_TRUE(Joins().empty());
  EXPECT_TRUE(dialog->isVisible());

  // The next right click builds the menu anew from the newest results.
  round = 1;
  MultipleServerManager::GetInstance()->RefreshNow(server->handle, &server->index);
  ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 2 && !IsBusy(server); }, std::chrono::seconds(20)));
  QMenu* again = RightClick(IconOf(server));
  EXPECT_EQ(Describe(again), "Minimize,Restore(off),|,About,Help,|,Join,[Players:Zed],|,Quit,|,Update");

  // Join joins the icon's server, not the selected one.
  Choose(again, "tray3024");
  EXPECT_EQ(Joins(), std::vector<std::string>{"join 127.0.0.1"});
  EXPECT_TRUE(dialog->isVisible());  // "Minimize on Join" is off
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetServer(), other.get());

  // A double click on the icon brings the hidden window back on that server.
  dialog->ShowMainWindow(false);
  win::TrayIconActivated(hwnd, IconOf(server), win::WM_LBUTTONDBLCLK);
  PumpUntil([this] { return dialog->isVisible(); }, std::chrono::seconds(5));
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(RVPaneSelection::GetInstance()->GetServer(), server.get());
}

TEST_F(TrayMenuTest, APluginThatCannotJoinGetsOnlyItsPlayersFromTheFirstId) {
  // "Test Null Port" has a players table but no join; its query fails, so
  // the table is empty.
  auto server = Monitored("5a1d0c2e-0000-4000-8000-00000000000b", L"No Join", 0);
  QMenu* menu = RightClick(IconOf(server));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Describe(menu), "Minimize,Restore(off),|,About,Help,|,[Players:],|,Quit,|,Update");
  EXPECT_EQ(menu->findChild<QAction*>("tray3024"), nullptr);
}

TEST_F(TrayMenuTest, IdsBeyondTheLastDynamicOneOnlyClearTheRecords) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({Players({})}));
  auto server = Monitored(kValidGuid, L"Crowded", peer.Port());
  // More players than dynamic ids: Join is 3024, the players 3025 to 4025.
  RuntimeServerData* data = DataOf(server.get());
  data->BeginUpdate();
  for (int row = 0; row < 1001; ++row) {
    data->AddRow(L"UsersTable");
    data->SetData(L"UsersTable", 0, row, L"p" + std::to_wstring(row));
  }
  data->EndUpdate();
  QMenu* menu = RightClick(IconOf(server));
  ASSERT_NE(menu, nullptr);
  QAction* last = menu->findChild<QAction*>("tray4025");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->text(), "p1000");
  last->trigger();
  Pump();
  EXPECT_EQ(dialog->TrayMenu(), nullptr);
  // The records are gone: Join's id runs nothing now.
  win::SendMessage(hwnd, WM_COMMAND, kFirstTrayItem, 0);
  EXPECT_TRUE(Joins().empty());
}

TEST_F(TrayMenuTest, AServerDeletedWhileItsMenuIsOpenIsNotTouched) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({Players({"Tom"})}));
  auto server = Monitored(kValidGuid, L"Going", peer.Port());
  QMenu* menu = RightClick(IconOf(server));
  ASSERT_NE(menu, nullptr);
  QAction* join = menu->findChild<QAction*>("tray3024");
  QAction* player = menu->findChild<QAction*>("tray3025");
  ASSERT_NE(player, nullptr);

  const RVHandle handle = server->handle;
  QTreeWidgetItem* node = dialog->Tree()->ServerTree()->currentItem();
  ASSERT_EQ(dialog->Tree()->DeleteServerNode(true, node), 1);
  int hint = 0;
  ASSERT_EQ(MultipleServerManager::GetInstance()->FindServerIndex(handle, &hint), 0);
  server.reset();

  join->trigger();
  Pump();
  EXPECT_TRUE(Joins().empty());
  EXPECT_EQ(dialog->TrayMenu(), nullptr);
  EXPECT_TRUE(dialog->isVisible());
  // The menu's other records went with the command.
  win::SendMessage(hwnd, WM_COMMAND, 3025, 0);
  EXPECT_TRUE(Joins().empty());
}

TEST_F(TrayMenuTest, JoinFromTheMenuStartsTheGameClientAndHidesTheWindow) {
  const int port = ScriptedUdpPeer::UnusedPort();
  auto server = Monitored(kEpidoteGuid, L"Arena", port);
  RVSettings* settings = SettingsOf(server.get());
  settings->WriteLock();
  const std::string client = RecordArgsProgram();
  ASSERT_EQ(settings->SetJoinApp(std::wstring(client.begin(), client.end())), RV_OK);
  ASSERT_EQ(settings->SetJoinParamValue(1, L"Ann Lee"), RV_OK);
  ASSERT_EQ(settings->SetMinimizeOnJoin(true), RV_OK);
  settings->WriteUnlock();
  settings->Save();

  // Unsaved changes in the shown Join pane: the question comes first, and
  // Cancel starts nothing.
  SelectPane("Join");
  auto* pane = dynamic_cast<CJoinDlg*>(dialog->Tree()->Panes().Get(HostPaneKind::Join));
  ASSERT_NE(pane, nullptr);
  CPropertyListCtrl* list = pane->PropertyList();
  Type(qobject_cast<QLineEdit*>(list->Editor(list->GetRowCount() - 1)), "+set cg_fov 100");
  prompter->AnswerBox(win::IDCANCEL);
  Choose(RightClick(IconOf(server)), "tray3024");
  ArgsRecord r;
  EXPECT_FALSE(WaitForArgsRecord(record, r, std::chrono::seconds(1)));
  EXPECT_TRUE(dialog->isVisible());
  ASSERT_EQ(prompter->Questions().size(), 1u);
  EXPECT_EQ(prompter->Questions()[0].caption, L"Unsaved Changes Detected");

  prompter->AnswerBox(win::IDYES);
  Choose(RightClick(IconOf(server)), "tray3024");
  ASSERT_TRUE(WaitForArgsRecord(record, r));
  EXPECT_EQ(r.argv, (std::vector<std::string>{"rvtest_record_args", "+name", "Ann Lee", "+set", "cg_fov", "100",
                                              "+connect", "127.0.0.1:" + std::to_string(port)}));
  EXPECT_EQ(std::filesystem::path(r.cwd), std::filesystem::canonical(std::filesystem::path(client).parent_path()));
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(StoredShowMainDialog(), 0u);
}

}  // namespace

}  // namespace ui_CRavensightDlg_Tray
