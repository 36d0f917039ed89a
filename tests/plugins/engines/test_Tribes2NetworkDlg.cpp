// The Tribes 2 replies on literal datagrams: info and status, the query
// version's flags, the text block with its players, refused and cut replies.
#include "tribes/Tribes2NetworkDlg.h"
#include "peers/Tribes2Script.h"
#include "EngineFeed.h"
#include "support/FakeServerData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_Tribes2NetworkDlg {

namespace {

using Rows = std::vector<std::vector<std::wstring>>;
using Script = Tribes2Script;

struct Fed : EngineFeed<tribes::Tribes2NetworkDlg> {
  Fed() : EngineFeed({L"Name", L"Team", L"Score", L"Type"}) {}
};

Script::Status FullStatus() {
  Script::Status status;
  status.flags = 0x01 | 0x40 | 0x10;
  status.text = "2\nStorm\tx\nInferno\ty\n4\n" + Script::PlayerLine(8, "Ann\x01", "Storm\x02", "12") +
                Script::PlayerLine(14, "Bot", "Inferno", "3") + Script::PlayerLine(11, "Cy", "Storm", "0") +
                std::string("x\x07") + Script::PlayerLine(12, "Di", "Inferno", "5");
  return status;
}

}  // namespace

TEST(Tribes2Reply, InfoThenStatus) {
  Fed fed;
  EXPECT_EQ(fed.engine.GetPlayersRequest(), "") << "no status request before the info reply";
  fed.Feed(Script::Info("3", "T2 Box"));
  EXPECT_TRUE(fed.engine.InfoReceived());
  EXPECT_FALSE(fed.engine.PlayersReceived());
  EXPECT_EQ(fed.engine.GetPlayersRequest(), Script::StatusRequest());
  EXPECT_EQ(fed.engine.GetServerName(), L"T2 Box");
  fed.Feed(FullStatus().Reply());
  EXPECT_TRUE(fed.engine.PlayersReceived() && fed.engine.RulesReceived());
  EXPECT_EQ(fed.engine.GetMap(), L"Katabatic");
  EXPECT_EQ(fed.engine.GetNumPlayers(), 2);
  EXPECT_EQ(fed.engine.GetMaxPlayers(), 32);
  // Version 3: 0x40 is the tournament flag, 0x10 none.
  EXPECT_EQ(fed.Rules(), (Rows{{L"queryversion", L"3"},
                               {L"minimum_net_protocol", L"7"},
                               {L"build_version", L"25034"},
                               {L"game_rule", L"Classic"},
                               {L"mission", L"CTF"},
                               {L"status", L"81"},
                               {L"dedicated", L"1"},
                               {L"tournament", L"1"},
                               {L"bot_count", L"1"},
                               {L"cpu_speed", L"1800"},
                               {L"info", L"Welcome"},
                               {L"numteams", L"2"}}));
  // Control characters leave a name but not a team; type 11 has no text; a
  // type byte of another value leaves its row empty and starts the next line.
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"Storm\x02", L"12", L"Normal"},
                               {L"Bot", L"Inferno", L"3", L"Bot"},
                               {L"Cy", L"Storm", L"0", L""},
                               {L"", L"", L"", L""}}));
}

TEST(Tribes2Reply, VersionFiveAndNameFromTheStatus) {
  Fed fed;
  fed.Feed(Script::Info("5", "VER3"));
  Script::Status status;
  status.flags = 0x08 | 0x80;
  fed.Feed(status.Reply());
  EXPECT_EQ(fed.engine.GetQueryVersion(), 5);
  EXPECT_EQ(fed.engine.GetServerName(), L"Welcome");
  const Rows rules = fed.Rules();
  EXPECT_EQ(rules[1], (std::vector<std::wstring>{L"net_protocol", L"9"}));
  EXPECT_NE(std::find(rules.begin(), rules.end(), std::vector<std::wstring>{L"tournament", L"1"}), rules.end());
  EXPECT_EQ(std::find(rules.begin(), rules.end(), std::vector<std::wstring>{L"no_aliases", L"1"}), rules.end());
  EXPECT_EQ(std::find(rules.begin(), rules.end(), std::vector<std::wstring>{L"info", L"Welcome"}), rules.end());
}

TEST(Tribes2Reply, RefusedAndCutReplies) {
  Script::Status unprintable;
  unprintable.gameType = "Cl\x01ssic";
  const std::string status = FullStatus().Reply();
  for (const std::string& datagram :
       {Script::Info("4", "Box"), Script::Info("", "Box"), std::string("\x10\x02\x01\x02\x03\x04\x05XER3", 11),
        Script::Info("3", "Box").substr(0, 12), unprintable.Reply(), status.substr(0, 20)}) {
    Fed fed;
    fed.Feed(datagram);
    EXPECT_FALSE(fed.engine.InfoReceived());
    EXPECT_FALSE(fed.engine.PlayersReceived());
    EXPECT_TRUE(fed.Rules().empty());
  }
  // A text block longer than the datagram is cut to it, and the players cut
  // short keep what was read.
  const std::size_t blockStart = status.find("2\nStorm");
  for (std::size_t length = blockStart; length <= status.size(); ++length) {
    SCOPED_TRACE(length);
    Fed fed;
    fed.Feed(status.substr(0, length));
    EXPECT_TRUE(fed.engine.PlayersReceived());
    EXPECT_LE(fed.Users().size(), 4u);
  }
}

}  // namespace test_Tribes2NetworkDlg
