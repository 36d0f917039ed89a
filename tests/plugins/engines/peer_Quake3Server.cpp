// The Quake 3 query against the real Quake 3 engine server (openarena-server)
// on 127.0.0.1, with two bots.
#include "QuakeTables.h"

#include "quake/Network.h"
#include "support/FakeServerSettings.h"
#include "support/Quake3Server.h"
#include "support/RequirePeer.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <thread>

using Clock = std::chrono::steady_clock;

namespace {

// Scans the rows for the first two-column row whose name matches, so rows of any other width are
// skipped; an absent rule comes back as the marker "<missing>", which lets a test compare absence
// like any other value.
std::wstring Rule(const Rows& rules, const std::wstring& key) {
  for (const auto& row : rules)
    if (row.size() == 2 && row[0] == key) return row[1];
  return L"<missing>";
}

// Accepts one optional leading minus followed by digits only, and an empty text is refused; a lone
// "-" passes, because all_of over an empty range is true.
bool IsNumber(const std::wstring& text) {
  return !text.empty() &&
         std::all_of(text.begin() + (text[0] == L'-' ? 1 : 0), text.end(), [](wchar_t c) { return std::iswdigit(c); });
}

}  // namespace

TEST(Quake3Server, StatusOfTheRealServer) {
  RV_REQUIRE_PEER(Quake3Server::Missing());

  Quake3Server::Options options;
  options.hostName = "Ravensight Test";
  options.bots = {"Sarge", "Grism"};
  Quake3Server server(options);
  ASSERT_TRUE(server.Started()) << "could not start " << Quake3Server::kProgram;
  // A fresh server can take a while to answer its first query, so this waits up to two minutes and
  // prints the log tail if it never does.
  ASSERT_TRUE(server.WaitUntilAnswering(std::chrono::seconds(120))) << server.LogTail();

  FakeServerData data;
  FakeServerSettings settings;
  DefineQuakeTables(data, kQuake3Columns);
  settings.port = server.Port();
  settings.timeout = 5;
  settings.userSetName = L"Local OA";
  quake::Network network(&settings, &data, 5);

  // The bots may join a moment after the server first answers.
  const auto deadline = Clock::now() + std::chrono::seconds(120);
  // The loop is a do-while, so at least one query runs even if the deadline has already passed;
  // every round must end without an error, and it stops as soon as both bots are counted.
  do {
    network.Query(L"127.0.0.1:0");
    ASSERT_EQ(network.GetErrorText(), L"") << server.LogTail();
    if (data.GetNumUsers() >= 2) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  } while (Clock::now() < deadline);

  // The tip text comes from userSetName in the settings, not from the server.
  EXPECT_EQ(data.GetServerName(), L"Ravensight Test");
  EXPECT_EQ(data.GetAuxStatus(), L"oa_dm1");
  EXPECT_EQ(data.GetMaxUsers(), 8);
  EXPECT_EQ(data.GetTipText(), L"Local OA");
  const Rows rules = data.Rows(L"PropertiesTable");
  EXPECT_EQ(Rule(rules, L"gamename"), L"baseoa");
  EXPECT_EQ(Rule(rules, L"g_gametype"), L"0");
  // Host name, map and client limit are shown through the server name, the map and the maximum
  // number of users, so none of them may also appear as a rule row.
  for (const wchar_t* stored : {L"sv_hostname", L"mapname", L"sv_maxclients"})
    EXPECT_EQ(Rule(rules, stored), L"<missing>") << win::WideToUtf8(stored);

  const Rows players = data.Rows(L"UsersTable");
  ASSERT_EQ(players.size(), 2u) << server.LogTail();
  EXPECT_EQ(data.GetState(), 2);
  EXPECT_EQ(data.GetStatusText(), L"2/8 players on Ravensight Test");
  EXPECT_EQ(players[0][0], L"Sarge");
  EXPECT_EQ(players[1][0], L"Grism");
  // Bot scores and pings change from run to run, so only their form is checked: columns 1 and 2
  // must be whole numbers.
  for (const auto& player : players) {
    EXPECT_TRUE(IsNumber(player[1])) << win::WideToUtf8(player[1]);
    EXPECT_TRUE(IsNumber(player[2])) << win::WideToUtf8(player[2]);
  }
}
