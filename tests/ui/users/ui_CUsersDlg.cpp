// The Users pane over the real engine: rows and columns rewritten in place
// with the selection kept, the buddy mark, the right-click menu with the
// clicked cell and the row's cells, and column widths that go back into the
// server's table only from a user's drag and never while a query runs.
#include "ui/UiEngineFixture.h"

#include "RVServices/MenuRowColStruct.h"
#include "RVServices/QFRegTool.h"
#include "RVServices/RVPluginMenu.h"
#include "panes/ReportList.h"
#include "plugins/HostMenu.h"
#include "users/CUsersDlg.h"
#include "win/qt/bridge.h"
#include "win/resource.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Rows = std::vector<std::vector<std::wstring>>;

class UsersTest : public PaneTest<CUsersDlg> {
 protected:
  void SetUp() override {
    PaneTest::SetUp();
    main.widget.resize(500, 400);
    pane->resize(460, 360);
  }
  void Refill(win::LPARAM flags = RVPN_FLAG_RESULTS) {
    win::SendMessage(pane->GetWindow(), RVPN_SERVERCHANGED, reinterpret_cast<win::WPARAM>(server.get()), flags);
  }
  // What a query writes: the players table's rows.
  void SetRows(const Rows& rows) {
    RuntimeServerData* data = Data(*server);
    data->BeginUpdate();
    data->ResetData(L"UsersTable");
    for (std::size_t r = 0; r < rows.size(); ++r) {
      data->AddRow(L"UsersTable");
      for (std::size_t c = 0; c < rows[r].size(); ++c)
        data->SetData(L"UsersTable", static_cast<int>(c), static_cast<int>(r), rows[r][c]);
    }
    data->EndUpdate();
  }
  ReportList* List() { return pane->List(); }
  QStringList Column(int c) {
    QStringList out;
    for (int r = 0; r < List()->topLevelItemCount(); ++r) out << List()->topLevelItem(r)->text(c);
    return out;
  }
  QStringList Titles() {
    QStringList out;
    for (int c = 0; c < List()->columnCount(); ++c) out << List()->headerItem()->text(c);
    return out;
  }
  QPoint CellPoint(int row, int col) {
    const QRect rect = List()->visualItemRect(List()->topLevelItem(row));
    const int x = List()->header()->sectionViewportPosition(col) + 5;
    return QPoint(x, rect.center().y());
  }
  // Drags the right border of a column by dx pixels, as the user does.
  void DragBorder(int col, int dx) {
    QHeaderView* header = List()->header();
    const int x = header->sectionViewportPosition(col) + header->sectionSize(col) - 1;
    const int y = header->height() / 2;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(x, y));
    QTest::mouseMove(header->viewport(), QPoint(x + dx / 2, y));
    QTest::mouseMove(header->viewport(), QPoint(x + dx, y));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(x + dx, y));
  }
  int DisplayWidth(int col) {
    int width = -1;
    Data(*server)->GetColHeaderWidth(L"UsersTable", col, width);
    return width;
  }

};

TEST_F(UsersTest, RowsChangeInPlaceAndTheSelectionFollowsItsPlayer) {
  Show(NewServer(L"S", kValidGuid));
  EXPECT_EQ(Titles(), QStringList({"Name", "Score"}));
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_EQ(*pane->GetName(), L"Users");
  EXPECT_EQ(pane->GetTableId(), L"UsersTable");

  Rows twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back({L"p" + std::to_wstring(i), std::to_wstring(i)});
  SetRows(twelve);
  Refill();
  ASSERT_EQ(List()->topLevelItemCount(), 12);
  EXPECT_EQ(List()->topLevelItem(11)->text(1), "11");
  List()->setCurrentItem(List()->topLevelItem(2));
  QTreeWidgetItem* first = List()->topLevelItem(0);

  // Down to three rows, p2 now second: the same items hold the new rows.
  SetRows({{L"p7", L"70"}, {L"p2", L"20"}, {L"p9", L"90"}});
  Refill();
  EXPECT_EQ(Column(0), QStringList({"p7", "p2", "p9"}));
  EXPECT_EQ(Column(1), QStringList({"70", "20", "90"}));
  EXPECT_EQ(List()->topLevelItem(0), first);
  ASSERT_NE(List()->currentItem(), nullptr);
  EXPECT_EQ(List()->currentItem()->text(0), "p2");
  EXPECT_TRUE(List()->currentItem()->isSelected());

  // The selected player leaves: nothing stays selected.
  SetRows({{L"p7", L"71"}, {L"p9", L"91"}});
  Refill();
  EXPECT_TRUE(List()->selectedItems().isEmpty());

  // More columns than before are appended at the right.
  RuntimeServerData* data = Data(*server);
  data->BeginUpdate();
  data->SetNumCols(L"UsersTable", 3);
  for (int c = 0; c < 3; ++c) data->SetColHeaderTitle(L"UsersTable", c, std::vector<std::wstring>{L"Name", L"Score", L"Ping"}[c]);
  data->EndUpdate();
  SetRows({{L"p7", L"72", L"48"}});
  Refill();
  EXPECT_EQ(Titles(), QStringList({"Name", "Score", "Ping"}));
  EXPECT_EQ(Column(2), QStringList({"48"}));

  // No server: no rows and no columns.
  win::SendMessage(pane->GetWindow(), RVPN_SERVERCHANGED, 0, RVPN_FLAG_SHOWN);
  EXPECT_EQ(List()->topLevelItemCount(), 0);
  EXPECT_EQ(List()->columnCount(), 0);
}

TEST_F(UsersTest, RowsWhoseNameIsABuddyCarryTheBuddyMark) {
  Show(NewServer(L"S", kValidGuid));
  RVSettings* settings = Settings(*server);
  settings->WriteLock();
  settings->AddBuddy(L"bob");
  settings->SetBuddiesSearchMethod(0);
  settings->WriteUnlock();
  SetRows({{L"Ann", L"1"}, {L"xBOBx", L"2"}, {L"Cy", L"3"}});
  RuntimeServerData* data = Data(*server);
  data->BeginUpdate();
  server->settings->CheckBuddies(server->data);  // the engine's match after a query
  data->EndUpdate();
  Refill();

  const auto image = [](const QIcon& icon) { return icon.pixmap(16, 16).toImage(); };
  const QImage player = image(win::qt::ToQIcon(win::LoadIcon(nullptr, CUsersDlg::kPlayerIcon)));
  const QImage buddy = image(win::qt::ToQIcon(win::LoadIcon(nullptr, CUsersDlg::kBuddyIcon)));
  ASSERT_FALSE(player.isNull());
  ASSERT_NE(player, buddy);
  EXPECT_EQ(image(List()->topLevelItem(0)->icon(0)), player);
  EXPECT_EQ(image(List()->topLevelItem(1)->icon(0)), buddy);
  EXPECT_EQ(image(List()->topLevelItem(2)->icon(0)), player);
}

// Opens the list's context menu at a point of its viewport, runs `during`
// while the menu is open, and picks the entry with that text.
QStringList PickFromUsersMenu(ReportList* list, const QPoint& point, const QString& pick,
                              const std::function<void()>& during = {}) {
  QStringList shown;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    if (during) during();
    for (QAction* a : menu->actions()) {
      shown << (a->isSeparator() ? QString("-") : a->text() + (a->isEnabled() ? "" : " (grey)"));
      if (a->text() == pick) menu->setActiveAction(a);
    }
    QTest::keyClick(menu, pick.isEmpty() ? Qt::Key_Escape : Qt::Key_Return);
  });
  QContextMenuEvent event(QContextMenuEvent::Mouse, point, list->viewport()->mapToGlobal(point));
  QApplication::sendEvent(list->viewport(), &event);
  return shown;
}

TEST_F(UsersTest, RightClickGivesThePluginTheClickedCellAndTheRowAsShown) {
  Show(NewServer(L"S", kValidGuid, L"127.0.0.9"));
  SetRows({{L"Ann", L"5"}, {L"Bob", L"7"}, {L"Cy", L"9"}});
  Refill();
  const auto kicks = [] { return PluginRecorder::Get().LinesOf("RVTestValid.rvplugin", "kick"); };

  // Second row, second column; a refresh that reorders the rows while the
  // menu is open does not change whom the command is about.
  const QStringList shown = PickFromUsersMenu(List(), CellPoint(1, 1), "Kick", [&] {
    SetRows({{L"Cy", L"9"}, {L"Dee", L"8"}});
    Refill();
  });
  EXPECT_EQ(shown, QStringList({"Kick", "-", "Grayed (grey)", "Checked"}));
  EXPECT_EQ(Column(0), QStringList({"Cy", "Dee"}));
  EXPECT_EQ(kicks(), std::vector<std::string>({"kick 127.0.0.9 row=1 col=1 cells=Bob|7"}));

  // Below the last row: no cell.
  PickFromUsersMenu(List(), QPoint(5, List()->viewport()->height() - 3), "Kick");
  ASSERT_EQ(kicks().size(), 2u);
  EXPECT_EQ(kicks()[1], "kick 127.0.0.9 row=-1 col=-1 cells=");

  // Dismissed: nothing runs.
  PickFromUsersMenu(List(), CellPoint(0, 0), "");
  EXPECT_EQ(kicks().size(), 2u);

  // The plug-in's answer is not RV_OK: one grey "No Options".
  Show(NewServer(L"Quiet", kValidGuid, L"menu-none"));
  HostMenu items;
  RVPluginMenu menu;
  MenuRowColStruct context;
  ASSERT_TRUE(pane->BuildUsersMenu(QPoint(5, 5), items, menu, context));
  ASSERT_EQ(items.GetItems().size(), 1u);
  EXPECT_EQ(items.GetItems()[0].text, L"No Options");
  EXPECT_TRUE(items.GetItems()[0].grayed);
  EXPECT_EQ(menu.GetMenuType(), IRVPluginMenu::RV_MENU_USERS);
  EXPECT_EQ(menu.GetMenuContext(), &context);
}

TEST_F(UsersTest, DraggedWidthsGoToTheTableOnlyFromTheUserAndNeverDuringAQuery) {
  auto info = NewServer(L"S", kValidGuid);
  // A stored width for column 0: the display copy has it, the working copy
  // does not.
  {
    QFRegTool reg;
    const std::wstring id = QString::fromLatin1(info->handle.toCharString()).toStdWString();
    ASSERT_EQ(reg.OpenKey(L"Servers\\" + id + L"\\TableWidths\\UsersTable"), 0);
    reg.AddDword(L"width0", 150);
    reg.CloseKey();
    Data(*info)->RestoreColumnWidths(id);
  }
  Show(info);
  SetRows({{L"Ann", L"5"}});
  Refill();
  EXPECT_EQ(List()->columnWidth(0), 150);
  const int scoreWidth = List()->columnWidth(1);

  // Widths that a fill sets are never taken for the user's: with the server
  // busy they would wait as pending ones.
  Data(*server)->SetBusy(true);
  Refill(RVPN_FLAG_INTERIM);
  EXPECT_EQ(pane->PendingWidthCount(), 0u);

  // A query holds the update meanwhile: the drag must not wait for it.
  std::atomic<bool> holding{false}, release{false};
  std::thread query([&] {
    Data(*server)->BeginUpdate();
    holding = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!release && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Data(*server)->EndUpdate();
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  DragBorder(1, 40);
  EXPECT_FALSE(release.load());  // came back while the query still held it
  release = true;
  query.join();
  EXPECT_EQ(List()->columnWidth(1), scoreWidth + 40);
  EXPECT_EQ(pane->PendingWidthCount(), 1u);
  EXPECT_EQ(DisplayWidth(1), scoreWidth);
  // An interim result keeps showing the user's width.
  Refill(RVPN_FLAG_INTERIM);
  EXPECT_EQ(List()->columnWidth(1), scoreWidth + 40);

  // The query ends: the width goes in, the others stay as shown.
  Data(*server)->SetBusy(false);
  Refill(RVPN_FLAG_RESULTS);
  EXPECT_EQ(pane->PendingWidthCount(), 0u);
  EXPECT_EQ(DisplayWidth(1), scoreWidth + 40);
  EXPECT_EQ(DisplayWidth(0), 150);
  EXPECT_EQ(List()->columnWidth(1), scoreWidth + 40);

  // The main window's notice that the server went idle also lets it in.
  Data(*server)->SetBusy(true);
  DragBorder(1, -10);
  EXPECT_EQ(pane->PendingWidthCount(), 1u);
  Data(*server)->SetBusy(false);
  Send(RVPN_BUSYCHANGED, reinterpret_cast<win::WPARAM>(server.get()));
  EXPECT_EQ(pane->PendingWidthCount(), 0u);
  EXPECT_EQ(DisplayWidth(1), scoreWidth + 30);

  // Idle: a drag goes in at once, and the next query's rows keep it.
  DragBorder(0, -30);
  EXPECT_EQ(pane->PendingWidthCount(), 0u);
  EXPECT_EQ(DisplayWidth(0), 120);
  SetRows({{L"Ann", L"6"}});
  Refill();
  EXPECT_EQ(List()->columnWidth(0), 120);
  EXPECT_EQ(List()->columnWidth(1), scoreWidth + 30);
}

TEST_F(UsersTest, EnterAndEscapeLeaveThePaneAlone) {
  Show(NewServer(L"S", kValidGuid));
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
    QTest::keyClick(List(), key);
    QTest::keyClick(pane.get(), key);
  }
  EXPECT_TRUE(pane->isVisible());
  EXPECT_TRUE(win::IsWindow(pane->GetWindow()));
}

}  // namespace
