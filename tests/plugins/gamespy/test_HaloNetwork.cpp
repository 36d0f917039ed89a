/*
 * Tests for the Halo reply reading, where a hook takes player and team keys out of the reply
 * before the base parser sees them. Team numbers come out as team names in the users table, team
 * names and scores fill a team table, and what is left becomes rules. Each test builds a fresh
 * Halo fixture, feeds it queries of one or more datagrams, and compares the tables and counts. The
 * cases pin down how the player count is chosen, how long team names last across replies, and the
 * bounds on what the hook keeps.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FedNetwork.h"
#include "gamespy1/HaloNetwork.h"

// A namespace of its own: the folder's test files compile as one unit.
namespace test_HaloNetwork {

namespace {

using gamespy1::HaloNetwork;

// The fixture defines three tables; Team, the users table's fourth column, is where a player's
// team number shows up as the team's name.
struct Halo : FedNetwork<HaloNetwork> {
  Halo()
      : FedNetwork({{L"UsersTable", {L"Name", L"Score", L"Ping", L"Team"}},
                    {L"TeamTable", {L"Name", L"Score"}},
                    {L"PropertiesTable", {L"Name", L"Value"}}}) {}
  // Rows of the team table as name and score, one row per team that got a score in the last reply.
  Rows Teams() { return data.Rows(L"TeamTable"); }
};

// Players (name, score, ping, team number), then team names, then team scores.
const std::string kPlayers =
    "\\hostname\\Blood Gulch\\player_0\\Ann\\score_0\\7\\ping_0\\40\\team_0\\0"
    "\\player_1\\Bo\\score_1\\3\\ping_1\\90\\team_1\\1"
    "\\player_2\\Cy\\score_2\\1\\ping_2\\60\\team_2\\0";
// Names come from team_tN and scores from score_tN; with kPlayers, team 0 is Red and team 1 is
// Blue.
const std::string kTeams = "\\team_t0\\Red\\team_t1\\Blue\\score_t0\\8\\score_t1\\3";

TEST(HaloNetwork, PlayersAndTeamsFromTheirOwnKeys) {
  Halo halo;
  // One datagram holding players, teams and one plain rule; Ann and Cy have team number 0, so both
  // their rows read Red.
  EXPECT_EQ(halo.Query({kPlayers + kTeams + "\\maxplayers\\16"}), gamespy1::REPLY_COMPLETE);
  EXPECT_EQ(halo.Users(), (Rows{{L"Ann", L"7", L"40", L"Red"},
                                {L"Bo", L"3", L"90", L"Blue"},
                                {L"Cy", L"1", L"60", L"Red"}}));
  EXPECT_EQ(halo.Teams(), (Rows{{L"Red", L"8"}, {L"Blue", L"3"}}));
  // Only the keys the hook leaves reach the base parser.
  EXPECT_EQ(halo.Rules(), (Rows{{L"hostname", L"Blood Gulch"}, {L"maxplayers", L"16"}}));
  // Three is the number of player keys, since this reply has no numplayers; the state is checked
  // to be the same number.
  EXPECT_EQ(halo.data.GetNumUsers(), 3);
  EXPECT_EQ(halo.data.GetState(), 3);

  // A "numplayers" after the players replaces the count of player keys.
  halo.Query({kPlayers + "\\numplayers\\5"});
  // The count now comes from numplayers, yet only three rows exist, because rows come only from
  // player keys.
  EXPECT_EQ(halo.data.GetNumUsers(), 5);
  EXPECT_EQ(halo.Users().size(), 3u);

  // Split over datagrams, the counts and rows are the same.
  halo.Query({kPlayers.substr(0, kPlayers.find("\\player_1")),
              kPlayers.substr(kPlayers.find("\\player_1")), kTeams});
  // The first datagram holds hostname and Ann, the second Bo and Cy, and the team names only come
  // in the third, after every team number; Bo's row still reads Blue.
  EXPECT_EQ(halo.Users().size(), 3u);
  EXPECT_EQ(halo.Users()[1], (std::vector<std::wstring>{L"Bo", L"3", L"90", L"Blue"}));
  EXPECT_EQ(halo.Teams().size(), 2u);
  // With no numplayers in this query, the count goes back to the player keys and the 5 from the
  // query before is not kept.
  EXPECT_EQ(halo.data.GetNumUsers(), 3);
}

// In the first case the key count of 1 replaces INT_MAX because the player key comes after it; in
// the fourth, the second query counts only its own single key rather than adding to the three from
// before.
TEST(HaloNetwork, PlayerCountIsTheKeysCountedOrTheLastReportedCount) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> queries;  // the last one's count is checked
    int count;
  } cases[] = {
      {"player keys after the largest reported count replace it",
       {{"\\numplayers\\2147483647\\player_1\\Al"}},
       1},
      {"the same, the count in the datagram before",
       {{"\\numplayers\\2147483647", "\\player_1\\Al\\player_2\\Bo"}},
       2},
      {"a count reported after the players stands",
       {{"\\player_1\\Al\\numplayers\\2147483647"}},
       2147483647},
      {"player keys without player_0 do not add to the last query's",
       {{kPlayers}, {"\\player_1\\Al"}},
       1},
      {"a reply with neither players nor a count has none",
       {{kPlayers}, {"\\hostname\\Empty"}},
       0},
  };
  for (const Case& c : cases) {
    Halo halo;
    for (const auto& query : c.queries) halo.Query(query);
    // The count in the network's reply values and the count in the server data must agree.
    EXPECT_EQ(halo.network.GetReplyValues().playerCount, c.count) << c.what;
    EXPECT_EQ(halo.data.GetNumUsers(), c.count) << c.what;
  }
}

// Team rows come only from score keys in the current reply, while the names they use can come from
// an earlier reply; team keys never become rules.
TEST(HaloNetwork, TeamNamesStandUntilTheNextFirstPlayer) {
  struct Case {
    const char* what;
    std::vector<std::string> replies;
    Rows teams;
    Rows rules;
  } cases[] = {
      {"a reply without player_0 keeps the last reply's team names",
       {kPlayers + kTeams, "\\team_t0\\Green\\score_t0\\2"},
       {{L"Red", L"2"}},
       {}},
      {"player_0 forgets them",
       {kPlayers + kTeams, "\\player_0\\Dee\\team_t0\\Green\\score_t0\\2"},
       {{L"Green", L"2"}},
       {}},
      {"a second name for a team in one reply does not rename it",
       {"\\team_t0\\Red\\team_t0\\Blue\\score_t0\\4"},
       {{L"Red", L"4"}},
       {}},
      {"a score of a team without a name adds no row and no rule",
       {"\\team_t0\\Red\\score_t1\\5\\score_t0\\4"},
       {{L"Red", L"4"}},
       {}},
      {"keys without a digit after the prefix go to the base parser",
       {"\\team_tx\\Red\\score_t\\1\\player_\\Al"},
       {},
       {{L"team_tx", L"Red"}, {L"score_t", L"1"}, {L"player_", L"Al"}}},
  };
  for (const Case& c : cases) {
    Halo halo;
    for (const std::string& reply : c.replies) halo.Query({reply});
    // In the first case Blue keeps its name but gets no row, because the second reply has no
    // score_t1.
    EXPECT_EQ(halo.Teams(), c.teams) << c.what;
    EXPECT_EQ(halo.Rules(), c.rules) << c.what;
  }
}

TEST(HaloNetwork, WhatTheHookKeepsIsBounded) {
  // More players' team keys than the bound, all in team 0.
  std::string players;
  // Builds kMaxPlayerTeams + 10 players, each with team number 0.
  for (std::size_t i = 0; i < HaloNetwork::kMaxPlayerTeams + 10; ++i)
    players += "\\player_" + std::to_string(i) + "\\P\\team_" + std::to_string(i) + "\\0";
  Halo halo;
  halo.Query({players + "\\team_t0\\Red"});
  const Rows users = halo.Users();
  ASSERT_EQ(users.size(), HaloNetwork::kMaxPlayerTeams + 10);
  // The last player inside the bound gets its team name looked up.
  EXPECT_EQ(users[HaloNetwork::kMaxPlayerTeams - 1][3], L"Red");
  // Past the bound the team number was not kept, so the cell stays empty.
  EXPECT_EQ(users[HaloNetwork::kMaxPlayerTeams][3], L"");

  // More team names than the bound (team 0 has one already): the names
  // beyond it are not kept, so their scores add no rows.
  const int last = static_cast<int>(HaloNetwork::kMaxTeamNames) - 1;
  std::string names;
  for (int i = 1; i <= last + 50; ++i)
    names += "\\team_t" + std::to_string(i) + "\\T" + std::to_string(i);
  // Only team last has a kept name; team last + 1 is the first name past the bound, so its score
  // adds no row.
  names += "\\score_t" + std::to_string(last) + "\\1\\score_t" + std::to_string(last + 1) + "\\1";
  halo.Query({names});
  EXPECT_EQ(halo.Teams(), (Rows{{L"T" + std::to_wstring(last), L"1"}}));
}

}  // namespace

}  // namespace test_HaloNetwork
