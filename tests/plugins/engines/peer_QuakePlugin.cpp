// The Quake plug-in (NetQuake) end to end: rvprobe loads it into the real
// host and queries a scripted NetQuake server on 127.0.0.1 through the
// whole request chain.
#include "peers/NetQuakeScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/ArgsRecord.h"
#include "support/ProbeJoinTest.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_QuakePlugin {

namespace {

using Clock = std::chrono::steady_clock;
using Script = NetQuakeScript;

ProgramResult Probe(std::uint16_t port, const std::string& timeout) {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", timeout,
                                            BinDir() + "/plugins/Quake.rvplugin"});
}

ScriptedUdpPeer::Script Serve(std::shared_ptr<Script> server, bool bogusFirst = false) {
  return [server, bogusFirst](int index, const std::string& request) {
    std::vector<std::string> answer = server->Answer(request);
    if (bogusFirst && index == 0) answer.insert(answer.begin(), server->InfoReply() + "x");
    return answer;
  };
}

}  // namespace

TEST(QuakePlugin, QueriesTheWholeChain) {
  auto server = std::make_shared<Script>();
  server->players = {{"Ann", 0x4D, 12, 3725, "10.0.0.2:26001"}, {"Bo", 0x00, -3, 59, "10.0.0.3:26001"}};
  server->rules = {{"sv_gravity", "800"}, {"teamplay", "0"}};
  ScriptedUdpPeer peer(Serve(server, true));
  const ProgramResult run = Probe(peer.Port(), "5");
  // The bogus datagram went to the error window, which rvprobe counts as a fault.
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out,
            "Plugin: Quake\nStatus: 2/16 players on NQ Box\nState: 2 (up, 2 users)\nName: NQ Box\nMap: e1m1\n"
            "Players: 2/16\n"
            "Table: UsersTable\tPlayers\nColumns: Name\tScore\tTime\tAddress\tShirt\tPants\n"
            "Row: Ann\t12\t01:02:05\t10.0.0.2:26001\tRed\tBlue\nRow: Bo\t-3\t00:00:59\t10.0.0.3:26001\tWhite\tWhite\n"
            "Table: PropertiesTable\tRules\nColumns: Name\tValue\n"
            "Row: Address\t127.0.0.1:26000\nRow: Protocol Version\t3\nRow: sv_gravity\t800\nRow: teamplay\t0\n");
  // The first answer: an info reply with one byte more than its length field says.
  const std::size_t length = server->InfoReply().size();
  EXPECT_NE(run.err.find("Quake Packet Error"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Ignoring bogus packet; length " + std::to_string(length) + " != " + std::to_string(length + 1)),
            std::string::npos)
      << run.err;
}

TEST(QuakePlugin, APlayerWhoLeftEndsInTimeoutAtTwiceTheSetting) {
  auto left = std::make_shared<Script>();
  left->players = {{"Ann"}, {"Bo"}};
  left->unanswered = 1;
  ScriptedUdpPeer peer(Serve(left));
  const auto start = Clock::now();
  const ProgramResult run = Probe(peer.Port(), "1");
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Status: Timeout\n"), std::string::npos) << run.out;
  // Twice the setting, not once; and not for ever. The whole run includes
  // the program's start and the plug-in's trial, which a loaded machine
  // stretches, so the upper bound only catches a wait without an end.
  EXPECT_GE(seconds, 1.9);
  EXPECT_LT(seconds, 60.0);
}

class QuakeJoin : public ProbeJoinTest {};

// The client starts on the configured port with no parameters of the
// plug-in's own, and the join answers 0 all the same.
TEST_F(QuakeJoin, StartsTheClientAndAnswersZero) {
  auto server = std::make_shared<Script>();
  ScriptedUdpPeer peer(Serve(server));
  const ProgramResult run = Join("Quake", peer.Port(), {"--join-param", "2=pw"});
  EXPECT_EQ(Answer(run), "Join: 0\n") << run.out << run.err;
  ArgsRecord started;
  ASSERT_TRUE(WaitForArgsRecord(record, started));
  EXPECT_EQ(std::vector<std::string>(started.argv.begin() + 1, started.argv.end()),
            (std::vector<std::string>{"+connect", "127.0.0.1:" + std::to_string(peer.Port())}));
}

}  // namespace peer_QuakePlugin
