// Plug-in context menus: command ids, the record each item carries, and what
// ExecuteMenuAction answers.
#include "RVServices/MenuRowColStruct.h"
#include "RVServices/RVPluginMenu.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

// The plug-in's record; the menu only carries its address.
struct RVPluginServerStruct {
  // Each record holds only an id, enough to tell the two apart.
  int id;
};

namespace {

// One callback invocation. callback is the template number of the function that ran.
struct Call {
  int callback;
  RVPluginServerStruct* server;
  IRVPluginMenu::RVMenuType type;
  IRVPluginMenu::IRVMenuContext* context;
};
// Callbacks are plain function pointers with nowhere to put test state, so they record into this
// global. SetUp clears it, and so does each row below.
std::vector<Call> g_calls;

// Each N gives a distinct function, so a test can tell which item's callback ran.
template <int N>
void Callback(RVPluginServerStruct* server, IRVPluginMenu::RVMenuType type,
              IRVPluginMenu::IRVMenuContext* context) {
  g_calls.push_back({N, server, type, context});
}

class RVPluginMenuTest : public testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  RVPluginServerStruct first{1}, second{2};
};

}  // namespace

// The menu cannot be copied.
static_assert(!std::is_copy_constructible_v<RVPluginMenu>);
static_assert(!std::is_copy_assignable_v<RVPluginMenu>);

TEST_F(RVPluginMenuTest, NewMenuIsEmpty) {
  RVPluginMenu menu;
  EXPECT_EQ(IRVPluginMenu::RV_MENU_NONE, menu.GetMenuType());
  EXPECT_EQ(nullptr, menu.GetMenuContext());
  EXPECT_TRUE(menu.GetMenuItems().empty());
  // An empty menu answers every id with RV_FAIL.
  EXPECT_EQ(RV_FAIL, menu.ExecuteMenuAction(1));
}

TEST_F(RVPluginMenuTest, ItemsGetIdsFromOneAndKeepTheirRecord) {
  RVPluginMenu menu;
  menu.SetMenuType(IRVPluginMenu::RV_MENU_STATUS);
  menu.SetCurrentPluginServerStruct(&first);
  // Ids follow the order of adding, starting at 1. Each item keeps the record that was current
  // when it was added.
  EXPECT_EQ(RV_OK, menu.AddMenuItem(L"Kick", &Callback<1>, 0));
  EXPECT_EQ(RV_OK, menu.AddMenuItem(L"Ban", &Callback<2>, RV_MENUITEM_GRAYED));
  menu.SetCurrentPluginServerStruct(&second);
  EXPECT_EQ(RV_OK, menu.AddMenuItem(L"", nullptr, RV_MENUITEM_SEPARATOR));
  EXPECT_EQ(RV_OK, menu.AddMenuItem(L"Mute", &Callback<4>,
                                    RV_MENUITEM_GRAYED | RV_MENUITEM_CHECKED));
  // Clearing the current record afterwards does not touch the records already stored.
  menu.SetCurrentPluginServerStruct(nullptr);

  const auto& items = menu.GetMenuItems();
  ASSERT_EQ(4u, items.size());
  const wchar_t* texts[] = {L"Kick", L"Ban", L"", L"Mute"};
  // Separator is 1 and grayed is 2, so grayed with checked gives 6.
  const unsigned flags[] = {0, 2, 1, 6};
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(i + 1, items[i].first);
    EXPECT_EQ(texts[i], items[i].second->text);
    EXPECT_EQ(flags[i], items[i].second->flags);
  }

  struct Row {
    unsigned id;
    RVRESULT result;
    int callback;
    RVPluginServerStruct* server;
  } rows[] = {
      {2, RV_OK, 2, &first},    // the record current when it was added
      {4, RV_OK, 4, &second},
      {3, RV_NOT_INITIALIZED, 0, nullptr},
      {0, RV_FAIL, 0, nullptr},
      {5, RV_FAIL, 0, nullptr},
  };
  for (const Row& row : rows) {
    g_calls.clear();
    EXPECT_EQ(row.result, menu.ExecuteMenuAction(row.id)) << "id " << row.id;
    if (row.callback) {
      ASSERT_EQ(1u, g_calls.size());
      EXPECT_EQ(row.callback, g_calls[0].callback);
      EXPECT_EQ(row.server, g_calls[0].server);
      EXPECT_EQ(IRVPluginMenu::RV_MENU_STATUS, g_calls[0].type);
      // No context was set, so the callback receives null.
      EXPECT_EQ(nullptr, g_calls[0].context);
    } else {
      EXPECT_TRUE(g_calls.empty()) << "id " << row.id;
    }
  }
}

TEST_F(RVPluginMenuTest, PlayersMenuPassesTheClickedCell) {
  MenuRowColStruct cell;
  // A new cell starts at row and column -1.
  EXPECT_EQ(-1, cell.row);
  EXPECT_EQ(-1, cell.col);
  cell.row = 4;
  cell.col = 1;
  EXPECT_EQ(IRVPluginMenu::RV_CONTEXT_ROWCOL, cell.GetType());
  MenuRowColStruct copy(cell);
  EXPECT_EQ(4, copy.row);
  EXPECT_EQ(1, copy.col);

  RVPluginMenu menu;
  menu.SetMenuType(IRVPluginMenu::RV_MENU_USERS);
  menu.SetMenuContext(&cell);
  menu.SetCurrentPluginServerStruct(&first);
  menu.AddMenuItem(L"Kick", &Callback<1>, 0);
  ASSERT_EQ(RV_OK, menu.ExecuteMenuAction(1));
  ASSERT_EQ(1u, g_calls.size());
  EXPECT_EQ(IRVPluginMenu::RV_MENU_USERS, g_calls[0].type);
  auto* context = static_cast<MenuRowColStruct*>(g_calls[0].context);
  // The callback gets the very object set with SetMenuContext, not a copy.
  ASSERT_EQ(&cell, context);
  EXPECT_EQ(4, context->row);
}

// The host creates one menu per popup: ids start at 1 again.
TEST_F(RVPluginMenuTest, EachMenuCountsFromOne) {
  for (int popup = 0; popup < 2; ++popup) {
    RVPluginMenu menu;
    menu.AddMenuItem(L"a", &Callback<1>, 0);
    // A fresh menu starts its ids at 1 again.
    EXPECT_EQ(1u, menu.GetMenuItems().front().first);
  }
}
