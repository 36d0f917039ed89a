// The GameSpy-2 reply parser and its game classes on literal datagrams: the
// section layouts and team modes, replies cut anywhere, and what each game
// makes of its keys and cells.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FedGameSpy2.h"
#include "gamespy2/AA2Network.h"
#include "gamespy2/GSNetwork3.h"
#include "gamespy2/HowliteNetwork.h"
#include "gamespy2/Network.h"
#include "gamespy2/ScoleciteNetwork.h"
#include "gamespy2/TVNetwork.h"
#include "gamespy2/UlexiteNetwork.h"
#include "peers/GameSpy2Script.h"

// A namespace of its own: the folder's test files compile as one unit.
namespace test_GameSpy2Reply {

namespace {

using Script = GameSpy2Script;

const Columns kRules = {L"Name", L"Value"};
const Columns kNwnPlayers = {L"Name", L"Type", L"Character", L"Level"};

// A reply of every section: players and a team table.
Script TeamTableReply() {
  Script reply;
  reply.server = {{"hostname", "Box"}, {"mapname", "Hoth"}, {"numplayers", "3"}, {"maxplayers", "32"}};
  reply.playerFields = {"player_", "score_", "deaths_", "ping_", "team_"};
  reply.players = {{"Ann", "5", "1", "40", "1"}, {"Bo", "3", "2", "60", "2"}, {"Cy", "0", "0", "80", "0"}};
  reply.teams = Script::Teams::Table;
  reply.teamFields = {"team_t", "score_t"};
  reply.teamRows = {{"Rebels", "10"}, {"Empire", "20"}};
  return reply;
}

}  // namespace

TEST(GameSpy2Reply, ServerKeysPlayersAndRules) {
  FedGameSpy2<gamespy2::Network> fed({{L"UsersTable", kNwnPlayers}, {L"PropertiesTable", kRules}});
  Script reply;
  reply.server = {{"hostname", "Old"}, {"mapname", "Cave"}, {"numplayers", "2"},
                  {"maxplayers", "8"}, {"hostname", "Box"}, {"gametype", "dm"}};
  // Fewer fields than columns, an empty cell inside a row, one field too many.
  reply.playerFields = {"player_", "type_", "char_", "level_", "extra_"};
  reply.players = {{"Ann", "", "Mage", "7", "x"}, {"Bo", "PC", "Rogue", "3", "y"}};
  ASSERT_EQ(fed.Parse(reply.Reply()), 1);
  EXPECT_EQ(fed.data.GetServerName(), L"Box");
  EXPECT_EQ(fed.data.GetAuxStatus(), L"Cave");
  EXPECT_EQ(fed.data.GetNumUsers(), 2);
  EXPECT_EQ(fed.data.GetMaxUsers(), 8);
  EXPECT_EQ(fed.network.GetServerName(), L"Box");
  // Every key, the standard ones too, in arrival order.
  EXPECT_EQ(fed.Rules(), (Rows{{L"hostname", L"Old"}, {L"mapname", L"Cave"}, {L"numplayers", L"2"},
                               {L"maxplayers", L"8"}, {L"hostname", L"Box"}, {L"gametype", L"dm"}}));
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"", L"Mage", L"7"}, {L"Bo", L"PC", L"Rogue", L"3"}}));

  reply.playerFields = {"player_", "type_"};
  reply.players = {{"Cy", "NPC"}};
  ASSERT_EQ(fed.Parse(reply.Reply()), 1);
  EXPECT_EQ(fed.Users(), (Rows{{L"Cy", L"NPC", L"", L""}}));
}

TEST(GameSpy2Reply, OtherKeysForNameMapAndCounts) {
  const struct {
    std::vector<std::pair<std::string, std::string>> server;
    std::wstring name, map;
    int players, max;
  } cases[] = {
      {{{"sv_hostname", "A"}, {"map", "m1"}, {"numplayers", "4"}, {"sv_maxclients", "10"}}, L"A", L"m1", 4, 10},
      {{{"hostname", "B"}, {"maxclients", "12"}}, L"B", L"", 0, 12},
      // Counts below none are none: a negative count would read as a state.
      {{{"numplayers", "-5"}, {"maxplayers", " +9x"}}, L"", L"", 0, 9},
  };
  for (const auto& c : cases) {
    FedGameSpy2<gamespy2::Network> fed({{L"UsersTable", kNwnPlayers}, {L"PropertiesTable", kRules}});
    Script reply;
    reply.server = c.server;
    reply.playerFields = {"player_"};
    ASSERT_EQ(fed.Parse(reply.Reply()), 1);
    EXPECT_EQ(fed.network.GetServerName(), c.name);
    EXPECT_EQ(fed.data.GetAuxStatus(), c.map);
    EXPECT_EQ(fed.network.GetPlayerCount(), c.players);
    EXPECT_EQ(fed.network.GetMaxPlayers(), c.max);
  }
}

TEST(GameSpy2Reply, DatagramsThatAreNoReplyChangeNothing) {
  FedGameSpy2<gamespy2::Network> fed({{L"UsersTable", kNwnPlayers}, {L"PropertiesTable", kRules}});
  FedGameSpy2<gamespy2::GSNetwork3> later({{L"UsersTable", kNwnPlayers}, {L"PropertiesTable", kRules}});
  Script reply;
  reply.server = {{"hostname", "Box"}};
  const std::string first = reply.Reply();
  reply.id = Script::kId3;
  const std::string third = reply.Reply();
  for (const std::string& datagram : {std::string(), first.substr(0, 4), third, std::string("\x01") + first.substr(1)})
    EXPECT_EQ(fed.Parse(datagram), 0);
  EXPECT_EQ(later.Parse(first), 0);
  EXPECT_TRUE(fed.Rules().empty());
  EXPECT_EQ(later.Parse(third), 1);
  EXPECT_EQ(later.Rules(), (Rows{{L"hostname", L"Box"}}));
  // The header alone is a reply with nothing in it.
  EXPECT_EQ(fed.Parse(first.substr(0, 5)), 1);
}

TEST(GameSpy2Reply, ReplyCutAnywhereReadsOnlyWhatIsWhole) {
  using Fed = FedGameSpy2<gamespy2::HowliteNetwork>;
  const std::vector<std::pair<std::wstring, Columns>> tables = {
      {L"UsersTable", {L"Name", L"Score", L"Deaths", L"Ping", L"Team"}},
      {L"PropertiesTable", kRules},
      {L"TeamTable", {L"Name", L"Score"}}};
  const std::string whole = TeamTableReply().Reply();
  Fed full(tables);
  ASSERT_EQ(full.Parse(whole), 1);
  const Rows rules = full.Rules();
  const Rows users = full.Users();
  ASSERT_EQ(users.size(), 3u);
  ASSERT_EQ(full.Teams(), (Rows{{L"Rebels", L"10"}, {L"Empire", L"20"}}));

  // Whole rows and pairs stay; a cut row keeps the cells before the cut.
  const auto isPrefixOf = [](const Rows& part, const Rows& all) {
    if (part.size() > all.size()) return false;
    for (std::size_t r = 0; r < part.size(); ++r)
      for (std::size_t c = 0; c < part[r].size(); ++c)
        if (!part[r][c].empty() && part[r][c] != all[r][c] && !(c == 4 && all[r][c] != part[r][c] &&
                                                                 (part[r][c] == L"1" || part[r][c] == L"2")))
          return false;
    return true;
  };
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Fed cut(tables);
    EXPECT_EQ(cut.Parse(whole.substr(0, length)), length >= 5 ? 1 : 0);
    const Rows gotRules = cut.Rules();
    EXPECT_TRUE(gotRules.size() <= rules.size() && std::equal(gotRules.begin(), gotRules.end(), rules.begin()));
    EXPECT_TRUE(isPrefixOf(cut.Users(), users)) << testing::PrintToString(cut.Users());
    EXPECT_TRUE(isPrefixOf(cut.Teams(), full.Teams())) << testing::PrintToString(cut.Teams());
  }

  // A key whose NUL ends the datagram has no value: no pair, no map.
  Fed keyOnly(tables);
  const std::string head = whole.substr(0, whole.find("mapname") + 8);
  ASSERT_EQ(head.back(), '\0');
  EXPECT_EQ(keyOnly.Parse(head), 1);
  EXPECT_EQ(keyOnly.Rules(), (Rows{{L"hostname", L"Box"}}));
  EXPECT_EQ(keyOnly.data.GetAuxStatus(), L"");
}

TEST(GameSpy2Reply, SectionEndsAtANulWhereARowWouldStart) {
  const std::vector<std::pair<std::wstring, Columns>> tables = {
      {L"UsersTable", {L"Name", L"Score", L"Deaths", L"Ping", L"Team"}},
      {L"PropertiesTable", kRules},
      {L"TeamTable", {L"Name", L"Score"}}};
  // A trailing NUL after the team rows, and more behind it: no row is
  // added, none written again.
  FedGameSpy2<gamespy2::HowliteNetwork> trailing(tables);
  ASSERT_EQ(trailing.Parse(TeamTableReply().Reply() + std::string("\0Evil\0" "99\0", 9)), 1);
  EXPECT_EQ(trailing.Teams(), (Rows{{L"Rebels", L"10"}, {L"Empire", L"20"}}));

  // No player rows: the field names, then the NUL of the section's end; in
  // team mode 0 nothing after it is read.
  FedGameSpy2<gamespy2::Network> empty(tables);
  Script reply;
  reply.server = {{"hostname", "Box"}};
  reply.playerFields = {"player_", "score_"};
  ASSERT_EQ(empty.Parse(reply.Reply() + std::string("\0\x01team_t\0\0Red\0", 14)), 1);
  EXPECT_TRUE(empty.Users().empty());
  EXPECT_TRUE(empty.Teams().empty());
  EXPECT_EQ(empty.Rules(), (Rows{{L"hostname", L"Box"}}));

  // A row whose first cell is empty ends the players; what follows is the
  // team section.
  FedGameSpy2<gamespy2::HowliteNetwork> early(tables);
  reply.players = {{"Ann", "5"}, {"", "7"}};
  ASSERT_EQ(early.Parse(reply.Reply()), 1);
  EXPECT_EQ(early.Users(), (Rows{{L"Ann", L"5", L"", L"", L""}}));
  EXPECT_TRUE(early.Teams().empty());
}

TEST(GameSpy2Games, UlexiteNamesTeamsFromServerKeys) {
  FedGameSpy2<gamespy2::UlexiteNetwork> fed(
      {{L"UsersTable", {L"Name", L"Score", L"Ping", L"Team", L"Deaths", L"ID", L"Skill"}},
       {L"TeamTable", {L"Name", L"Score"}},
       {L"PropertiesTable", kRules}});
  Script reply;
  reply.id = Script::kId3;
  reply.server = {{"hostname", "BF2"}, {"bf2_team1", "MEC"}, {"bf2_team2", "USMC"}, {"bf2_team1", "Other"}};
  reply.playerFields = {"player_", "score_", "ping_", "team_", "deaths_", "pid_", "skill_"};
  reply.players = {{"Ann", "10", "40", "1", "2", "7", "3"}, {"Bo", "5", "60", "2", "1", "8", "4"},
                   {"Cy", "0", "80", "3", "0", "9", "5"}};
  reply.teams = Script::Teams::Table;
  reply.teamFields = {"team_t", "score_t"};
  reply.teamRows = {{"MEC", "100"}, {"USMC", "50"}};
  ASSERT_EQ(fed.Parse(reply.Reply()), 1);
  // The first name of a number stands; a number without a name stays.
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"10", L"40", L"MEC", L"2", L"7", L"3"},
                               {L"Bo", L"5", L"60", L"USMC", L"1", L"8", L"4"},
                               {L"Cy", L"0", L"80", L"3", L"0", L"9", L"5"}}));
  EXPECT_EQ(fed.Teams(), (Rows{{L"MEC", L"100"}, {L"USMC", L"50"}}));
  EXPECT_EQ(fed.Rules().size(), 4u);

  // The names are the reply's own: the next reply without them shows numbers.
  reply.server = {{"hostname", "BF2"}};
  ASSERT_EQ(fed.Parse(reply.Reply()), 1);
  EXPECT_EQ(fed.Users()[0][3], L"1");
}

TEST(GameSpy2Games, BattlefrontTeamNamesReplaceTeamNumbers) {
  FedGameSpy2<gamespy2::HowliteNetwork> fed(
      {{L"UsersTable", {L"Name", L"Score", L"Deaths", L"Ping", L"Team", L"Kills", L"Hero Points"}},
       {L"PropertiesTable", kRules},
       {L"TeamTable", {L"Name", L"Score"}}});
  Script reply = TeamTableReply();
  reply.playerFields = {"player_", "score_", "deaths_", "ping_", "team_", "kills_", "points_"};
  reply.players = {{"Ann", "5", "1", "40", "1", "3", "9"},
                   {"Bo", "3", "2", "60", "2", "1", "0"},
                   {"Cy", "0", "0", "80", "0", "0", "0"},
                   {"Di", "1", "1", "90", "7", "0", "0"},
                   {"Ed", "2", "2", "20", "1", "0", "0"}};
  ASSERT_EQ(fed.Parse(reply.Reply()), 1);
  Rows teamsOfPlayers;
  for (const auto& row : fed.Users()) teamsOfPlayers.push_back({row[0], row[4]});
  EXPECT_EQ(teamsOfPlayers, (Rows{{L"Ann", L"Rebels"}, {L"Bo", L"Empire"}, {L"Cy", L"0"}, {L"Di", L"7"},
                                  {L"Ed", L"Rebels"}}));
  EXPECT_EQ(fed.Teams(), (Rows{{L"Rebels", L"10"}, {L"Empire", L"20"}}));
}

TEST(GameSpy2Games, TribesTeamsComeAsServerKeys) {
  FedGameSpy2<gamespy2::TVNetwork> fed({{L"UsersTable", {L"Name", L"Ping", L"Score", L"Team"}},
                                        {L"TeamTable", {L"Name", L"Score"}},
                                        {L"PropertiesTable", kRules}});
  Script reply;
  // Scores fill the rows in the order they come, whatever team they name.
  reply.server = {{"hostname", "TV"}, {"team1", "Red"}, {"team2", "Blue"}, {"team2score", "7"},
                  {"team1score", "9"}, {"teamless", "Green"}, {"maxplayers", "16"}};
  reply.playerFields = {"player_", "ping_", "score_", "team_"};
  reply.players = {{"Ann", "40", "3", "Red"}};
  ASSERT_EQ(fed.Parse(reply.Reply()), 1);
  EXPECT_EQ(fed.Teams(), (Rows{{L"Red", L"7"}, {L"Blue", L"9"}, {L"Green", L""}}));
  EXPECT_EQ(fed.Rules(), (Rows{{L"hostname", L"TV"}, {L"maxplayers", L"16"}}));
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"40", L"3", L"Red"}}));

  // The team keys are the reply's own: a score key alone names a new row.
  reply.server = {{"team1score", "4"}};
  ASSERT_EQ(fed.Parse(reply.Reply()), 1);
  EXPECT_EQ(fed.Teams(), (Rows{{L"4", L""}}));
}

TEST(GameSpy2Games, AmericasArmyPlacesCellsByFieldName) {
  FedGameSpy2<gamespy2::AA2Network> fed(
      {{L"UsersTable", {L"Name", L"Enemy", L"Leader", L"Gloal", L"KIA", L"ROE", L"Honor", L"Ping"}},
       {L"PropertiesTable", kRules},
       {L"TeamTable", {L"Team", L"Score"}}});
  Script reply;
  reply.server = {{"hostname", "AA2"}};
  reply.playerFields = {"player_", "score_", "ping_", "kia_", "goal_", "honor_"};
  reply.players = {{"Ann", "99", "50", "2", "1", "80"}, {"Bo", "12", "70", "0", "0", "60"}};
  reply.teams = Script::Teams::Table;
  reply.teamFields = {"team_t", "score_t", "extra_t"};
  reply.teamRows = {{"Assault", "10", "x"}, {"Defense", "20", "y"}};
  ASSERT_EQ(fed.Parse(reply.Reply()), 1);
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"", L"", L"1", L"2", L"", L"80", L"50"},
                               {L"Bo", L"", L"", L"0", L"0", L"", L"60", L"70"}}));
  EXPECT_EQ(fed.Teams(), (Rows{{L"Team 1", L"10"}, {L"Team 2", L"20"}}));
  EXPECT_EQ(fed.network.GetTeamColumnCount(), 1);
}

TEST(GameSpy2Games, VietnamReadsTeamPairsAndShowsNone) {
  Script reply;
  reply.server = {{"hostname", "BFV"}, {"numplayers", "1"}};
  reply.playerFields = {"player_", "score_"};
  reply.players = {{"Ann", "4"}};
  reply.teams = Script::Teams::Pairs;
  reply.teamPairs = {{"team_t0", "NVA"}, {"score_t0", "3"}};
  const std::vector<std::pair<std::wstring, Columns>> tables = {{L"UsersTable", {L"Name", L"Score"}},
                                                                {L"PropertiesTable", kRules}};
  FedGameSpy2<gamespy2::ScoleciteNetwork> fed(tables);
  ASSERT_EQ(fed.Parse(reply.Reply()), 1);
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"4"}}));
  EXPECT_EQ(fed.Rules(), (Rows{{L"hostname", L"BFV"}, {L"numplayers", L"1"}}));
  EXPECT_FALSE(fed.data.HasTable(L"TeamTable"));

  // Where a "TeamTable" exists, each pair is a row of it.
  auto withTeams = tables;
  withTeams.push_back({L"TeamTable", {L"Name", L"Score"}});
  FedGameSpy2<gamespy2::ScoleciteNetwork> shown(withTeams);
  ASSERT_EQ(shown.Parse(reply.Reply()), 1);
  EXPECT_EQ(shown.Teams(), (Rows{{L"team_t0", L"NVA"}, {L"score_t0", L"3"}}));
}

}  // namespace test_GameSpy2Reply
