/*
 * Checks that AANetwork, fed backslash-separated replies through FedNetwork, rebuilds the players
 * table's columns and widths from the reported "gamever". Army starts with a one-column users
 * table and a name/value properties table, and Widths reads each current column's header width
 * back. The tests also cover player cells split across datagrams, widths kept while the version is
 * unchanged, and a 2.0 server, which gets an error text and keeps only its "gamever" rule.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FedNetwork.h"
#include "gamespy1/AANetwork.h"

namespace {

using gamespy1::AANetwork;

const std::wstring kUsers = L"UsersTable";
const std::wstring kWrongPlugin = L"Use the \"America's Army 2\" Plugin with this Server";

struct Army : FedNetwork<AANetwork> {
  Army()
      : FedNetwork({{L"UsersTable", {L"Name"}}, {L"PropertiesTable", {L"Name", L"Value"}}}) {}

  std::vector<int> Widths() {
    // Sized from the current titles, so the vector follows however many columns the version
    // produced.
    std::vector<int> widths(Titles(kUsers).size());
    for (std::size_t c = 0; c < widths.size(); ++c)
      data.GetColHeaderWidth(kUsers, static_cast<int>(c), widths[c]);
    return widths;
  }
};

// The version reads as a number from the leading digits, so "1.2.5" gives 1.2 and "1.30" gives
// 1.3. Below 1.3 there are four columns with Team 200 wide, 1.3 has five, and later versions have
// six; Name is 110 wide in every layout.
TEST(AANetwork, PlayerColumnsFollowTheGameVersion) {
  const Columns upTo12 = {L"Name", L"Score", L"Ping", L"Team"};
  const Columns v13 = {L"Name", L"Enemy", L"KIA", L"ROE", L"Ping"};
  const Columns later = {L"Name", L"Enemy", L"KIA", L"ROE", L"Honor", L"Ping"};
  struct Case {
    const char* gamever;
    double version;
    Columns columns;
    std::vector<int> widths;
  } cases[] = {
      {"1.2.5", 1.2, upTo12, {110, 50, 50, 200}},
      {"1.0", 1.0, upTo12, {110, 50, 50, 200}},
      {"1.3", 1.3, v13, {110, 50, 50, 50, 50}},
      {"1.3.0.1", 1.3, v13, {110, 50, 50, 50, 50}},
      {"1.30", 1.3, v13, {110, 50, 50, 50, 50}},
      {"1.4", 1.4, later, {110, 50, 50, 50, 50, 50}},
      {"2.1", 2.1, later, {110, 50, 50, 50, 50, 50}},
  };
  for (const Case& c : cases) {
    // A fresh Army per case, so one version's columns never carry into the next.
    Army army;
    // The players after the version fill the new columns at once.
    army.Query({std::string("\\hostname\\X\\gamever\\") + c.gamever +
                "\\player_0\\Ann\\a\\1\\b\\2\\c\\3\\d\\4\\e\\5\\f\\6"});
    EXPECT_EQ(army.network.GetGameVersion(), c.version) << c.gamever;
    EXPECT_EQ(army.Titles(kUsers), c.columns) << c.gamever;
    EXPECT_EQ(army.Widths(), c.widths) << c.gamever;
    ASSERT_EQ(army.Users().size(), 1u) << c.gamever;
    EXPECT_EQ(army.Users()[0].size(), c.columns.size()) << c.gamever;
    // Cells fill the columns in order after the name, so the last holds value size-1: with v13's
    // five columns, a through d fill them and the last reads "4".
    EXPECT_EQ(army.Users()[0].back(), std::to_wstring(c.columns.size() - 1)) << c.gamever;
    // Index 1 because "hostname" arrives first.
    EXPECT_EQ(army.Rules()[1], (std::vector<std::wstring>{L"gamever", win::AnsiToWide(c.gamever)}));
    EXPECT_TRUE(army.network.GetErrorText().empty()) << c.gamever;
  }
}

TEST(AANetwork, PlayersInLaterDatagramsFillTheNewColumns) {
  Army army;
  // Cells carry on across datagrams; with name plus four cells, "e" finds no column and stays a
  // rule.
  army.Query({"\\hostname\\X\\gamever\\1.3", "\\player_0\\Ann\\a\\1\\b\\2",
              "\\c\\3\\d\\4\\e\\5"});
  EXPECT_EQ(army.Users(), (Rows{{L"Ann", L"1", L"2", L"3", L"4"}}));
  EXPECT_EQ(army.Rules(), (Rows{{L"hostname", L"X"}, {L"gamever", L"1.3"}, {L"e", L"5"}}));
}

TEST(AANetwork, AnUnchangedVersionKeepsTheWidthsTheUserSet) {
  Army army;
  // Not a version: 0, as before the first one, so nothing changes.
  army.Query({"\\gamever\\junk"});
  EXPECT_EQ(army.Titles(kUsers), (Columns{L"Name"}));
  army.Query({"\\gamever\\1.3.1"});
  army.data.BeginUpdate();
  army.data.SetColHeaderWidth(kUsers, 0, 300);
  army.data.EndUpdate();
  // "1.3.2" reads as 1.3 again, so the width of 300 the user set survives.
  army.Query({"\\gamever\\1.3.2\\player_0\\Ann"});
  EXPECT_EQ(army.Widths()[0], 300);
  // A different version resets the widths to the layout's defaults.
  army.Query({"\\gamever\\1.2"});
  EXPECT_EQ(army.Widths()[0], 110);
}

TEST(AANetwork, SecondGameServersAreSentToTheirOwnPlugin) {
  Army army;
  // A 2.0 version reports the wrong-plugin text and adds neither columns nor players.
  army.Query({"\\hostname\\X\\gamever\\2.0.1\\numplayers\\1\\player_0\\Ann\\score_0\\3"});
  EXPECT_EQ(army.network.GetErrorText(), kWrongPlugin);
  EXPECT_EQ(army.Titles(kUsers), (Columns{L"Name"}));
  EXPECT_EQ(army.Widths(), (std::vector<int>{110}));
  // Every key but "gamever" is dropped once the version is 2.0.
  EXPECT_EQ(army.Rules(), (Rows{{L"hostname", L"X"}, {L"gamever", L"2.0.1"}}));
  EXPECT_TRUE(army.Users().empty());

  // Until the server reports another version.
  army.Query({"\\hostname\\X\\gamever\\2.0"});
  EXPECT_EQ(army.Rules(), (Rows{{L"gamever", L"2.0"}}));
  // Leaving 2.0 keeps keys after "gamever" again and builds the six later columns.
  army.Query({"\\gamever\\2.1\\hostname\\X"});
  EXPECT_EQ(army.Rules(), (Rows{{L"gamever", L"2.1"}, {L"hostname", L"X"}}));
  EXPECT_EQ(army.Titles(kUsers).size(), 6u);
}

}  // namespace
