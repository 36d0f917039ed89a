/*
 * Checks BFNetwork, which puts each player key in the row its numeric suffix names, but only once
 * "numplayers" has allowed that many rows. Battlefield has seven user columns. "playername_" and
 * "player_" both fill Name, and "frags_" fills Kills like "kills_". Team value 1 reads Allies and
 * anything else Axis. Other keys become rules, while "teamname_" keys are shown nowhere. The count
 * reported to the data survives even where rows are dropped or capped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FedNetwork.h"
#include "gamespy1/BFNetwork.h"

namespace {

using gamespy1::BFNetwork;

struct Battlefield : FedNetwork<BFNetwork> {
  Battlefield()
      : FedNetwork({{L"UsersTable",
                     {L"Name", L"Score", L"Kills", L"Deaths", L"Team", L"Ping", L"Key Hash"}},
                    {L"PropertiesTable", {L"Name", L"Value"}}}) {}
};

// The count comes before the players, so their rows exist when their keys arrive.
const std::string kHeader =
    "\\hostname\\Wake\\gamename\\bfield1942\\mapname\\wake_island\\numplayers\\2"
    "\\maxplayers\\32\\teamname_0\\Allies\\teamname_1\\Axis";
const std::string kPlayers =
    "\\playername_0\\Ann\\score_0\\12\\kills_0\\5\\deaths_0\\2\\team_0\\1\\ping_0\\40"
    "\\keyhash_0\\ab12"
    "\\player_1\\Bo\\score_1\\3\\frags_1\\1\\deaths_1\\4\\team_1\\2\\ping_1\\90\\keyhash_1\\cd34";
// Bo's "player_" and "frags_" land in the same cells as Ann's "playername_" and "kills_".
const Rows kRows = {{L"Ann", L"12", L"5", L"2", L"Allies", L"40", L"ab12"},
                    {L"Bo", L"3", L"1", L"4", L"Axis", L"90", L"cd34"}};
const Rows kRules = {{L"hostname", L"Wake"},
                     {L"gamename", L"bfield1942"},
                     {L"mapname", L"wake_island"},
                     {L"numplayers", L"2"},
                     {L"maxplayers", L"32"}};

TEST(BFNetwork, RulesCountsAndPlayersByNumber) {
  Battlefield bf;
  EXPECT_EQ(bf.Query({kHeader + kPlayers + "\\hostport\\14567"}), gamespy1::REPLY_COMPLETE);
  EXPECT_EQ(bf.Users(), kRows);
  Rows rules = kRules;
  rules.push_back({L"hostport", L"14567"});
  EXPECT_EQ(bf.Rules(), rules);
  EXPECT_EQ(bf.data.GetServerName(), L"Wake");
  EXPECT_EQ(bf.data.GetAuxStatus(), L"wake_island");
  EXPECT_EQ(bf.data.GetMaxUsers(), 32);
  EXPECT_EQ(bf.data.GetNumUsers(), 2);
  EXPECT_EQ(bf.data.GetState(), 2);

  // The players in a later datagram than the count, rules continuing.
  bf.Query({kHeader, kPlayers + "\\hostport\\14567"});
  EXPECT_EQ(bf.Users(), kRows);
  EXPECT_EQ(bf.Rules(), rules);

  // "final" ends the datagram.
  bf.Query({kHeader + "\\final\\\\hostport\\14567"});
  EXPECT_EQ(bf.Rules(), kRules);
}

TEST(BFNetwork, PlayerRowsComeOnlyWithPlayersThatTheCountAllows) {
  struct Case {
    const char* what;
    std::string reply;
    Rows users;
    int count;
  } cases[] = {
      {"a player key before numplayers is dropped",
       "\\player_0\\Early\\numplayers\\1\\player_0\\Ann", {{L"Ann", L"", L"", L"", L"", L"", L""}},
       1},
      {"team values other than 1 all read Axis",
       "\\numplayers\\4\\team_0\\1\\team_1\\2\\team_2\\0\\team_3\\Allies",
       {{L"", L"", L"", L"", L"Allies", L"", L""},
        {L"", L"", L"", L"", L"Axis", L"", L""},
        {L"", L"", L"", L"", L"Axis", L"", L""},
        {L"", L"", L"", L"", L"Axis", L"", L""}},
       4},
      {"a count larger than the players makes no empty rows",
       "\\numplayers\\1000000\\player_0\\Ann\\player_1\\Bo",
       {{L"Ann", L"", L"", L"", L"", L"", L""}, {L"Bo", L"", L"", L"", L"", L"", L""}}, 1000000},
      {"a player beyond the count has no row", "\\numplayers\\1\\player_0\\Ann\\player_5\\Bo",
       {{L"Ann", L"", L"", L"", L"", L"", L""}}, 1},
      {"a second count adds no rows", "\\numplayers\\1\\player_0\\Ann\\numplayers\\1",
       {{L"Ann", L"", L"", L"", L"", L"", L""}}, 1},
      {"a negative count is none", "\\numplayers\\-4\\player_0\\Ann", {}, 0},
  };
  for (const Case& c : cases) {
    Battlefield bf;
    bf.Query({c.reply});
    EXPECT_EQ(bf.Users(), c.users) << c.what;
    EXPECT_EQ(bf.data.GetNumUsers(), c.count) << c.what;
  }

  // Team names appear nowhere.
  Battlefield bf;
  bf.Query({kHeader + kPlayers});
  // rfind(..., 0) returns 0 only when the rule's name starts with "teamname_".
  for (const auto& rule : bf.Rules()) EXPECT_NE(rule[0].rfind(L"teamname_", 0), 0u);
}

TEST(BFNetwork, PlayerRowsAreBoundedWhateverTheCount) {
  std::string players;
  // Twenty more players than the cap, all in a later datagram than the count.
  for (int i = 0; i < BFNetwork::kMaxPlayerRows + 20; ++i)
    players += "\\player_" + std::to_string(i) + "\\P" + std::to_string(i);
  Battlefield bf;
  bf.Query({"\\numplayers\\99999", players});
  const Rows users = bf.Users();
  // Rows stop at kMaxPlayerRows, although the reported count stays 99999.
  ASSERT_EQ(users.size(), static_cast<std::size_t>(BFNetwork::kMaxPlayerRows));
  EXPECT_EQ(users.back()[0], L"P" + std::to_wstring(BFNetwork::kMaxPlayerRows - 1));
  EXPECT_EQ(bf.data.GetNumUsers(), 99999);
}

}  // namespace
