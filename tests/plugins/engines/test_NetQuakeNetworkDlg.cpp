// The NetQuake replies on literal datagrams: server info, players in order,
// the rule chain with its late duplicates, colours, and what is ignored.
#include "netquake/NetQuakeNetworkDlg.h"
#include "peers/NetQuakeScript.h"
#include "EngineFeed.h"
#include "support/FakeServerData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_NetQuakeNetworkDlg {

namespace {

using Rows = std::vector<std::vector<std::wstring>>;
using Script = NetQuakeScript;

struct Fed : EngineFeed<netquake::NetQuakeNetworkDlg> {
  Fed() : EngineFeed({L"Name", L"Score", L"Time", L"Address", L"Shirt", L"Pants"}) { engine.ResetQuery(); }
  bool Complete() { return engine.InfoReceived() && engine.PlayersReceived() && engine.RulesReceived(); }
};

Script Server() {
  Script server;
  server.players = {{"Ann", 0x4D, 12, 3725, "10.0.0.2:26001"}, {"Bo", 0x00, -3, 59, "10.0.0.3:26001"},
                    {"Cy", 0xFF, 0, 0, "local"}};
  server.rules = {{"sv_gravity", "800"}, {"teamplay", "0"}};
  return server;
}

}  // namespace

TEST(NetQuakeReplies, InfoPlayersInOrderAndTheRuleChain) {
  const Script server = Server();
  Fed fed;
  EXPECT_EQ(fed.engine.GetPlayersRequest(), "");
  EXPECT_EQ(fed.engine.GetRulesRequest(), "");
  EXPECT_EQ(fed.engine.GetInfoRequest(), Script::InfoRequest());
  fed.Feed(server.InfoReply());
  EXPECT_EQ(fed.engine.GetServerName(), L"NQ Box");
  EXPECT_EQ(fed.engine.GetNumPlayers(), 3);
  EXPECT_EQ(fed.engine.GetPlayersRequest(), Script::Packet(0x03, std::string(1, '\0')));
  EXPECT_EQ(fed.engine.GetRulesRequest(), Script::Packet(0x04, std::string(1, '\0')));
  // Player 2 before player 1: ignored, taken once its turn comes.
  fed.Feed(server.PlayerReply(0));
  fed.Feed(server.PlayerReply(2));
  fed.Feed(server.PlayerReply(1));
  fed.Feed(server.PlayerReply(1));
  fed.Feed(server.PlayerReply(2));
  fed.Feed(server.RuleReply(""));
  EXPECT_EQ(fed.engine.GetRulesRequest(), Script::Packet(0x04, std::string("sv_gravity\0", 11)));
  // A late duplicate is not added again.
  fed.Feed(server.RuleReply(""));
  fed.Feed(server.RuleReply("sv_gravity"));
  EXPECT_FALSE(fed.Complete());
  fed.Feed(server.RuleReply("teamplay"));
  EXPECT_TRUE(fed.Complete());
  EXPECT_EQ(fed.Rules(), (Rows{{L"Address", L"127.0.0.1:26000"},
                               {L"Protocol Version", L"3"},
                               {L"sv_gravity", L"800"},
                               {L"teamplay", L"0"}}));
  // Colour byte 0x4D: shirt 4 "Red", pants 13 "Blue".
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"12", L"01:02:05", L"10.0.0.2:26001", L"Red", L"Blue"},
                               {L"Bo", L"-3", L"00:00:59", L"10.0.0.3:26001", L"White", L"White"},
                               {L"Cy", L"0", L"00:00:00", L"local", L"Blue", L"Blue"}}));
}

TEST(NetQuakeReplies, EmptyServerAndIgnoredDatagrams) {
  Script empty;
  Fed fed;
  // Too short, a foreign header, a length field that does not match (reported).
  std::string bogus = empty.InfoReply();
  bogus += 'x';
  for (const std::string& datagram : {std::string("\x80\x00\x00", 3), "\x81" + empty.InfoReply().substr(1), bogus,
                                      empty.InfoReply().substr(0, 10)})
    fed.Feed(datagram);
  EXPECT_FALSE(fed.engine.InfoReceived());
  EXPECT_TRUE(fed.Rules().empty());
  fed.Feed(empty.InfoReply());
  fed.Feed(empty.RuleReply(""));
  EXPECT_TRUE(fed.Complete());
  EXPECT_EQ(fed.engine.GetMaxPlayers(), 16);
}

}  // namespace test_NetQuakeNetworkDlg
