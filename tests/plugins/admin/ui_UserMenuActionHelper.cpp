// The players-list commands through the plug-in menu API, as the host runs
// them: fill the menu on a right-click, pick an item.
#include "AdminPaneFixture.h"

#include "RVServices/MenuRowColStruct.h"
#include "RVServices/RVPluginMenu.h"
#include "admin/AdminPaneHooks.h"
#include "admin/CInformationDlg.h"
#include "admin/UserMenuActionHelper.h"

#include <QPlainTextEdit>
#include <QTest>

namespace {

// Sets up the singleton helper with two player commands, Kick and Ban, and a session lookup;
// TearDown destroys the instance so commands added in one test do not reach the next.
class PlayerCommandsTest : public AdminPaneTest {
 protected:
  void SetUp() override {
    AdminPaneTest::SetUp();
    helper = UserMenuActionHelper::GetInstance();
    helper->SetSessionOf(FakeSessionOf);
    // %n% takes column n of the clicked row counted from 1, so %1% is the Name.
    helper->AddCommand(L"Kick", L"kick \"%1%\"");
    helper->AddCommand(L"Ban", L"banUser \"%1%\"");
  }
  void TearDown() override {
    UserMenuActionHelper::DestroyInstance();
    AdminPaneTest::TearDown();
  }
  // Defines the three-column players table once, then replaces all its rows inside one update;
  // each row's index is read before AddRow so SetData writes into the new row.
  static void Publish(Server& server, const std::vector<std::vector<std::wstring>>& rows) {
    FakeServerData& data = server.data;
    if (!data.HasTable(L"UsersTable")) data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Ping"});
    data.BeginUpdate();
    data.ResetData(L"UsersTable");
    for (const auto& row : rows) {
      const int r = data.GetWorkingNumRows(L"UsersTable");
      data.AddRow(L"UsersTable");
      for (int c = 0; c < static_cast<int>(row.size()); ++c) data.SetData(L"UsersTable", c, r, row[c]);
    }
    data.EndUpdate();
  }
  // A right-click on a cell of the players list: the menu as filled.
  struct Click {
    RVPluginMenu menu;
    MenuRowColStruct cell;
    int filled = 0;
  };
  // Fills a menu the way a right-click does. The Click lives on the heap and is returned by
  // pointer, so the cell address given as menu context stays valid when an action runs later.
  std::unique_ptr<Click> RightClick(Server& server, int row, int col,
                                    IRVPluginMenu::RVMenuType type = IRVPluginMenu::RV_MENU_USERS) {
    auto click = std::make_unique<Click>();
    click->cell.row = row;
    click->cell.col = col;
    click->menu.SetMenuType(type);
    if (type == IRVPluginMenu::RV_MENU_USERS) click->menu.SetMenuContext(&click->cell);
    click->menu.SetCurrentPluginServerStruct(&server.entry);
    click->filled = admin::FillServerMenu(&server.entry, &click->menu);
    click->menu.SetCurrentPluginServerStruct(nullptr);
    return click;
  }
  CInformationDlg* Dialog() const { return helper->InformationDialog(); }
  // Reads one text box of the information dialog by control ID; the tests use 1006 for the command
  // sent and 1005 for the reply.
  QString Shown(int id) const { return Dialog()->findChild<QPlainTextEdit*>(RVPluginPaneBase::ControlName(id))->toPlainText(); }

  UserMenuActionHelper* helper = nullptr;
};

}  // namespace

TEST_F(PlayerCommandsTest, FillsThePlayersListsMenuOnly) {
  Server& server = AddServer("srv-a");
  Publish(server, {{L"Ann", L"1", L"20"}});
  // A status menu gets no items, and the fill reports 0.
  EXPECT_EQ(RightClick(server, 0, 0, IRVPluginMenu::RV_MENU_STATUS)->filled, 0);
  auto status = RightClick(server, 0, 0, IRVPluginMenu::RV_MENU_STATUS);
  EXPECT_TRUE(status->menu.GetMenuItems().empty());

  // A real cell enables both commands; a missing column or row, or row 5 of a one-row table, grays
  // them but still lists them.
  for (auto [row, col, grayed] : {std::tuple{0, 0, false}, {0, -1, true}, {-1, 0, true}, {5, 0, true}}) {
    auto click = RightClick(server, row, col);
    EXPECT_EQ(click->filled, 1);
    const auto& items = click->menu.GetMenuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].second->text, L"Kick");
    EXPECT_EQ(items[1].second->text, L"Ban");
    for (const auto& item : items) EXPECT_EQ(item.second->flags, grayed ? RV_MENUITEM_GRAYED : 0u) << row << col;
  }
  // Adding ten more stops at kMaxCommands, and the menu lists no more than that.
  for (int i = 0; i < 10; ++i) helper->AddCommand(L"More", L"say \"%1%\"");
  EXPECT_EQ(helper->GetCommandCount(), UserMenuActionHelper::kMaxCommands);
  EXPECT_EQ(RightClick(server, 0, 0)->menu.GetMenuItems().size(), UserMenuActionHelper::kMaxCommands);
}

TEST_F(PlayerCommandsTest, KicksThePlayerClickedEvenAfterARefreshAndShowsTheReply) {
  Server& server = AddServer("srv-a");
  Publish(server, {{L"Ann", L"1", L"20"}, {L"Bob", L"2", L"30"}});
  // Row 1 is Bob; column 2 is clicked, yet the name comes from column 1 as the template asks.
  auto click = RightClick(server, 1, 2);
  // A refresh between the right-click and the choice.
  Publish(server, {{L"Eve", L"5", L"10"}, {L"Ann", L"1", L"20"}});
  // Action IDs count the filled items from 1: 1 is Kick, 2 is Ban. Kick still names Bob after the
  // refresh moved him out, so the row is taken at the click.
  EXPECT_EQ(click->menu.ExecuteMenuAction(1), RV_OK);
  EXPECT_EQ(server.Connection().sent, (std::vector<std::wstring>{L"kick \"Bob\""}));
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_TRUE(Dialog()->isVisible());
  EXPECT_EQ(Shown(1006), "kick \"Bob\"");
  // The reply area shows only once the command has answered.
  EXPECT_FALSE(Dialog()->IsResponseAreaShown());

  server.Connection().Finish({L"Bob was kicked.", L"line two", L"line three"});
  EXPECT_TRUE(Dialog()->IsResponseAreaShown());
  // Reply lines are joined with newlines, with none after the last.
  EXPECT_EQ(Shown(1005), "Bob was kicked.\nline two\nline three");

  // Escape closes it like OK; the next command starts empty, and a reply
  // with no lines says so.
  QTest::keyClick(Dialog(), Qt::Key_Escape);
  EXPECT_FALSE(Dialog()->isVisible());
  // After the refresh, row 0 is Eve.
  RightClick(server, 0, 0)->menu.ExecuteMenuAction(2);
  EXPECT_EQ(Shown(1006), "banUser \"Eve\"");
  server.Connection().Finish({});
  EXPECT_EQ(Shown(1005), QString::fromStdWString(CInformationDlg::kEmptyReply));
  QTest::keyClick(Dialog(), Qt::Key_Return);
  EXPECT_FALSE(Dialog()->isVisible());

  // The host's copy of the row as the user saw it goes before the live data.
  auto shownRow = std::make_unique<Click>();
  // The host's cells name Zed while live row 0 is Eve; the kick goes to Zed.
  shownRow->cell = MenuRowColStruct(0, 0);
  shownRow->cell.cells = {L"Zed", L"0", L"99"};
  shownRow->menu.SetMenuType(IRVPluginMenu::RV_MENU_USERS);
  shownRow->menu.SetMenuContext(&shownRow->cell);
  shownRow->menu.SetCurrentPluginServerStruct(&server.entry);
  ASSERT_EQ(admin::FillServerMenu(&server.entry, &shownRow->menu), 1);
  shownRow->menu.ExecuteMenuAction(1);
  EXPECT_EQ(server.Connection().sent.back(), L"kick \"Zed\"");
}

TEST_F(PlayerCommandsTest, RefusesANameThatWouldChangeTheCommandAndSaysWhy) {
  Server& server = AddServer("srv-a");
  // The double quotes in this name would end the quoted argument and put text after it.
  Publish(server, {{L"x\";quit;\"", L"1", L"20"}});
  RightClick(server, 0, 0)->menu.ExecuteMenuAction(1);
  EXPECT_TRUE(server.Connection().sent.empty());
  ASSERT_NE(Dialog(), nullptr);
  EXPECT_TRUE(Dialog()->IsResponseAreaShown());
  EXPECT_TRUE(Shown(1005).startsWith("The command was not sent: the player's Name holds a double quote")) << Shown(1005).toStdString();

  // A template naming a column the table lacks is reported, not thrown.
  helper->AddCommand(L"Odd", L"kick # %8%");
  RightClick(server, 0, 0)->menu.ExecuteMenuAction(3);
  EXPECT_TRUE(server.Connection().sent.empty());
  EXPECT_TRUE(Shown(1005).contains("names column 8 of the players list, which has 3 columns"));
}

TEST_F(PlayerCommandsTest, ABanAfterAnEscapedKickShowsOnlyItsOwnAnswer) {
  Server& server = AddServer("srv-a");
  Publish(server, {{L"Ann", L"1", L"20"}});
  RightClick(server, 0, 0)->menu.ExecuteMenuAction(1);
  // Escape only hides the dialog; the kick keeps waiting for its answer.
  QTest::keyClick(Dialog(), Qt::Key_Escape);
  // The kick is still running: the ban is refused, and says so.
  RightClick(server, 0, 0)->menu.ExecuteMenuAction(2);
  EXPECT_EQ(server.Connection().sent, (std::vector<std::wstring>{L"kick \"Ann\""}));
  EXPECT_EQ(Shown(1006), "banUser \"Ann\"");
  EXPECT_EQ(Shown(1005), "Message not sent - RCON process busy.");
  // The kick's late answer does not land under the ban.
  server.Connection().Finish({L"Ann was kicked."});
  EXPECT_EQ(Shown(1006), "banUser \"Ann\"");
  EXPECT_EQ(Shown(1005), "Message not sent - RCON process busy.");

  // The next command is answered as usual.
  RightClick(server, 0, 0)->menu.ExecuteMenuAction(2);
  server.Connection().Finish({L"Ann was banned."});
  EXPECT_EQ(Shown(1005), "Ann was banned.");
}
