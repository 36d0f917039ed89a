// The Tribes plug-in end to end: rvprobe loads it into the real host,
// queries a scripted Tribes server on 127.0.0.1, and joins it with the fake
// game client, which records its argv.
#include "peers/ScriptedUdpPeer.h"
#include "peers/TribesScript.h"
#include "support/ArgsRecord.h"
#include "support/ProbeJoinTest.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_TribesPlugin {

namespace {

TribesScript Reply() {
  TribesScript reply;
  reply.serverName = "Tribes Box";
  reply.players = 2;
  reply.playerList = {{30, 2, 0, "Ann", "xxxxxxxx12\t"}, {10, 0, 255, "Bo", "xxxxxxxx3\t"}};
  return reply;
}

ProgramResult Probe(std::uint16_t port, const std::string& timeout) {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", timeout,
                                            BinDir() + "/plugins/Tribes.rvplugin"});
}

}  // namespace

TEST(TribesPlugin, QueriesAServer) {
  ScriptedUdpPeer server(ScriptedUdpPeer::Always({Reply().Reply()}));
  const ProgramResult run = Probe(server.Port(), "5");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "Plugin: Tribes\nStatus: 2/16 players on Tribes Box\nState: 2 (up, 2 users)\nName: Tribes Box\n"
            "Map: Raindance\nPlayers: 2/16\n"
            "Table: UsersTable\tPlayers\nColumns: Name\tScore\tTeam\tPing\tPacket Loss\n"
            "Row: Ann\t12\tBlood Eagle\t120\t2\nRow: Bo\t3\tUnknown\t40\t0\n"
            "Table: PropertiesTable\tRules\nColumns: Name\tValue\n"
            "Row: gamename\tTribes\nRow: version\t1.11\nRow: dedicated\t1\nRow: needpass\t0\nRow: cpu\t450\n"
            "Row: mods\tbase\nRow: game\tCTF\nRow: numteams\t2\nRow: Team 1\tBlood Eagle\n"
            "Row: Team 2\tDiamond Sword\n");
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(5)));
  EXPECT_EQ(server.Requests().front(), TribesScript::Request());
}

TEST(TribesPlugin, SilenceAndFloodsEndInTimeout) {
  // Refused replies without end: short ones, the wrong prefix, team count 255.
  TribesScript refused = Reply();
  refused.teamCount = 255;
  const std::vector<std::string> junk(50, refused.Reply());
  std::vector<std::string> flood = junk;
  flood.insert(flood.end(), 50, std::string("c**b"));
  ScriptedUdpPeer flooding(ScriptedUdpPeer::Always(flood));
  ScriptedUdpPeer silent(ScriptedUdpPeer::Silent());
  auto floodRun = std::async(std::launch::async, Probe, flooding.Port(), "2");
  auto silentRun = std::async(std::launch::async, Probe, silent.Port(), "2");
  for (auto* run : {&floodRun, &silentRun}) {
    const ProgramResult result = run->get();
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.out.find("Status: Timeout\n"), std::string::npos) << result.out;
  }
  // The request goes again after every idle second, and no sooner: the
  // flood (refused replies, never idle long) gets no more requests than
  // the two seconds allow, so it did not keep the query going.
  EXPECT_GE(silent.RequestCount(), 2);
  EXPECT_LE(flooding.RequestCount(), 3);
}

class TribesJoin : public ProbeJoinTest {};

TEST_F(TribesJoin, JoinsOnTheConfiguredPortWithThePassword) {
  ScriptedUdpPeer server(ScriptedUdpPeer::Always({Reply().Reply()}));
  // Only the password is declared: the name and the config file stay out.
  const ProgramResult run = Join("Tribes", server.Port(),
                                 {"--join-param", "1=Bob", "--join-param", "2=pw", "--join-param", "3=a.cfg"});
  EXPECT_EQ(Answer(run), "Join: 1\n") << run.out << run.err;
  ArgsRecord started;
  ASSERT_TRUE(WaitForArgsRecord(record, started));
  ASSERT_FALSE(started.argv.empty());
  EXPECT_EQ(std::vector<std::string>(started.argv.begin() + 1, started.argv.end()),
            (std::vector<std::string>{"+password", "pw", "+connect", "127.0.0.1:" + std::to_string(server.Port())}));
}

}  // namespace peer_TribesPlugin
