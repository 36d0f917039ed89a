// The Tribes reply on literal datagrams: rules, teams and players, the
// replies that are refused (and write nothing), and replies cut anywhere.
#include "tribes/TribesNetworkDlg.h"
#include "peers/TribesScript.h"
#include "EngineFeed.h"
#include "support/FakeServerData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_TribesNetworkDlg {

namespace {

using Rows = std::vector<std::vector<std::wstring>>;
using Script = TribesScript;

struct Fed : EngineFeed<tribes::TribesNetworkDlg> {
  Fed() : EngineFeed({L"Name", L"Score", L"Team", L"Ping", L"Packet Loss"}) {}
};

Script Full() {
  Script reply;
  reply.players = 3;
  reply.playerList = {{30, 2, 0, "Ann", "xxxxxxxx12\tmore"},
                      {10, 0, 1, "Bo", "xxxxxxxx-3\t"},
                      {5, 1, 255, "Cy", "xxxxxxxx7"}};
  return reply;
}

const Rows kRules = {{L"gamename", L"Tribes"}, {L"version", L"1.11"}, {L"dedicated", L"1"},
                     {L"needpass", L"0"},      {L"cpu", L"450"},      {L"mods", L"base"},
                     {L"game", L"CTF"},        {L"numteams", L"2"},   {L"Team 1", L"Blood Eagle"},
                     {L"Team 2", L"Diamond Sword"}};

}  // namespace

TEST(TribesReply, RulesTeamsAndPlayers) {
  Fed fed;
  fed.Feed(Full().Reply());
  EXPECT_TRUE(fed.engine.InfoReceived() && fed.engine.PlayersReceived() && fed.engine.RulesReceived());
  EXPECT_EQ(fed.engine.GetServerName(), L"Box");
  EXPECT_EQ(fed.engine.GetMap(), L"Raindance");
  EXPECT_EQ(fed.engine.GetNumPlayers(), 3);
  EXPECT_EQ(fed.engine.GetMaxPlayers(), 16);
  EXPECT_EQ(fed.Rules(), kRules);
  // Ping byte times four; "Unknown" for team 255; no TAB, no score.
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"12", L"Blood Eagle", L"120", L"2"},
                               {L"Bo", L"-3", L"Diamond Sword", L"40", L"0"},
                               {L"Cy", L"", L"Unknown", L"20", L"1"}}));
  // A second reply in the same query is not read again.
  fed.Feed(Full().Reply());
  EXPECT_EQ(fed.Users().size(), 3u);
}

// The score is the number between the ninth character and the first TAB,
// shown as a decimal number, not as the text the server sent there.
TEST(TribesReply, ScoreIsReadAsANumber) {
  const struct {
    const char* text;
    const wchar_t* score;
  } kCases[] = {
      {"12345678 9\t", L"9"},        {"12345678  -42\t", L"-42"}, {"12345678+7\t", L"7"},
      {"12345678007\t", L"7"},       {"123456785 pts\t", L"5"},   {"12345678\t", L""},
      {"12345678 \t", L""},          {"12345678abc\t", L""},      {"12345678-\t", L""},
      {"1234567899999999999\t", L"2147483647"}, {"12345678-99999999999\t", L"-2147483648"},
      {"12345678 9", L""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    Script reply = Full();
    reply.playerList = {{1, 0, 0, "Ann", c.text}};
    Fed fed;
    fed.Feed(reply.Reply());
    ASSERT_EQ(fed.Users().size(), 1u);
    EXPECT_EQ(fed.Users()[0][1], c.score);
  }
}

TEST(TribesReply, OneTeamEntryAndTeamsWithoutRows) {
  for (const std::uint8_t count : {0, 1}) {
    SCOPED_TRACE(count);
    Script reply = Full();
    reply.teamCount = count;
    reply.teams = {{"Everyone", ""}};
    reply.playerList = {{1, 0, 0, "Ann", "xxxxxxxx5\t"}, {1, 0, 3, "Bo", "xxxxxxxx6\t"}};
    Fed fed;
    fed.Feed(reply.Reply());
    const Rows rules = fed.Rules();
    ASSERT_EQ(rules.size(), 9u);
    EXPECT_EQ(rules[7], (std::vector<std::wstring>{L"numteams", std::to_wstring(count)}));
    EXPECT_EQ(rules[8], (std::vector<std::wstring>{L"Team 1", L"Everyone"}));
    // A team index without its row leaves the team empty.
    EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"5", L"Everyone", L"4", L"0"}, {L"Bo", L"6", L"", L"4", L"0"}}));
  }
}

TEST(TribesReply, RefusedRepliesWriteNothing) {
  Script noTeams = Full();
  noTeams.teamCount = 255;
  const std::string whole = Full().Reply();
  // The last team: its name, then its score "   20" with its length byte.
  const std::string teamsEnd = whole.substr(0, whole.find("Diamond Sword") + 13 + 6);
  for (const std::string& datagram : {std::string("c**b"), std::string("c**"), "x**b" + whole.substr(4),
                                      noTeams.Reply(), whole.substr(0, whole.find("Raindance"))}) {
    Fed fed;
    fed.Feed(datagram);
    EXPECT_FALSE(fed.engine.InfoReceived());
    EXPECT_TRUE(fed.Rules().empty());
    EXPECT_TRUE(fed.Users().empty());
  }
  // Cut anywhere after the teams: the whole players before the cut stay.
  const std::size_t playersStart = teamsEnd.size();
  const Rows all = [&] {
    Fed fed;
    fed.Feed(whole);
    return fed.Users();
  }();
  for (std::size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    Fed fed;
    fed.Feed(whole.substr(0, length));
    EXPECT_EQ(fed.engine.InfoReceived(), length >= playersStart);
    const Rows users = fed.Users();
    ASSERT_LE(users.size(), all.size());
    for (std::size_t r = 0; r < users.size(); ++r) {
      EXPECT_EQ(users[r][0], all[r][0]);
      if (r + 1 < users.size()) {
        EXPECT_EQ(users[r], all[r]);
      }
    }
  }
}

}  // namespace test_TribesNetworkDlg
