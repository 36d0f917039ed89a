// The Pyrite plug-in (Tribes 2) end to end: rvprobe loads it into the real
// host and queries a scripted Tribes 2 server on 127.0.0.1 (info first,
// then status), and joins it with the fake game client.
#include "peers/ScriptedUdpPeer.h"
#include "peers/Tribes2Script.h"
#include "support/ArgsRecord.h"
#include "support/ProbeJoinTest.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_PyritePlugin {

namespace {

using Script = Tribes2Script;

// Answers each request of its kind; infoOnly leaves the status unanswered.
ScriptedUdpPeer::Script Server(bool infoOnly) {
  return [infoOnly](int, const std::string& request) -> std::vector<std::string> {
    if (request == Script::InfoRequest()) return {Script::Info("3", "T2 Box")};
    if (request == Script::StatusRequest() && !infoOnly) {
      Script::Status status;
      status.text = "1\nStorm\tx\n1\n" + Script::PlayerLine(8, "Ann", "Storm", "12");
      return {status.Reply()};
    }
    return {};
  };
}

ProgramResult Probe(std::uint16_t port, const std::string& timeout) {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", timeout,
                                            BinDir() + "/plugins/Pyrite.rvplugin"});
}

}  // namespace

TEST(PyritePlugin, QueriesInfoThenStatus) {
  ScriptedUdpPeer server(Server(false));
  const ProgramResult run = Probe(server.Port(), "5");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "Plugin: Tribes 2\nStatus: 2/32 players on T2 Box\nState: 2 (up, 2 users)\nName: T2 Box\n"
            "Map: Katabatic\nPlayers: 2/32\n"
            "Table: UsersTable\tPlayers\nColumns: Name\tTeam\tScore\tType\nRow: Ann\tStorm\t12\tNormal\n"
            "Table: PropertiesTable\tRules\nColumns: Name\tValue\n"
            "Row: queryversion\t3\nRow: minimum_net_protocol\t7\nRow: build_version\t25034\n"
            "Row: game_rule\tClassic\nRow: mission\tCTF\nRow: status\t1\nRow: dedicated\t1\nRow: bot_count\t1\n"
            "Row: cpu_speed\t1800\nRow: info\tWelcome\nRow: numteams\t1\n");
  ASSERT_TRUE(server.WaitForRequests(2, std::chrono::seconds(5)));
  EXPECT_EQ(server.Requests(), (std::vector<std::string>{Script::InfoRequest(), Script::StatusRequest()}));
}

TEST(PyritePlugin, WithoutTheStatusTheQueryEndsInTimeout) {
  ScriptedUdpPeer server(Server(true));
  const ProgramResult run = Probe(server.Port(), "2");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("Status: Timeout\n"), std::string::npos) << run.out;
  // The status request left right after the info reply and again on idle
  // ticks; the info request once.
  const std::vector<std::string> requests = server.Requests();
  ASSERT_GE(requests.size(), 3u);
  EXPECT_EQ(requests[0], Script::InfoRequest());
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i], Script::StatusRequest());
}

class PyriteJoin : public ProbeJoinTest {};

TEST_F(PyriteJoin, JoinsOnTheConfiguredPort) {
  ScriptedUdpPeer server(Server(false));
  const ProgramResult run = Join("Pyrite", server.Port(), {"--join-param", "1=Bob", "--join-param", "2=pw"});
  EXPECT_EQ(Answer(run), "Join: 1\n") << run.out << run.err;
  ArgsRecord started;
  ASSERT_TRUE(WaitForArgsRecord(record, started));
  ASSERT_FALSE(started.argv.empty());
  EXPECT_EQ(std::vector<std::string>(started.argv.begin() + 1, started.argv.end()),
            (std::vector<std::string>{"-password", "pw", "-connect", "IP:127.0.0.1:" + std::to_string(server.Port())}));
}

}  // namespace peer_PyritePlugin
