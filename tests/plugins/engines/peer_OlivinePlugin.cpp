// The Olivine plug-in (Raven Shield) end to end: rvprobe loads it into the
// real host, queries a scripted Raven Shield server on 127.0.0.1 and joins
// it with the fake game client.
#include "peers/RavenShieldScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/ArgsRecord.h"
#include "support/ProbeJoinTest.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_OlivinePlugin {

namespace {

using Script = RavenShieldScript;

const std::string kReport = Script::Report(
    {{"I1", "My Server"}, {"A1", "16"}, {"E1", "Embassy"}, {"L1", "/Alpha/Bravo"}, {"N1", "/50/70"}, {"P1", "7777"}});

ProgramResult Probe(std::uint16_t port, const std::string& timeout) {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", timeout,
                                            BinDir() + "/plugins/Olivine.rvplugin"});
}

}  // namespace

TEST(OlivinePlugin, QueriesAServer) {
  ScriptedUdpPeer server(ScriptedUdpPeer::Always({kReport}));
  // Datagrams that are no report, without end: the query still ends by its time-out.
  ScriptedUdpPeer flooding(ScriptedUdpPeer::Always(std::vector<std::string>(100, "rvnshl junk")));
  auto floodRun = std::async(std::launch::async, Probe, flooding.Port(), "2");
  const ProgramResult run = Probe(server.Port(), "5");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "Plugin: Raven Shield\nStatus: 2/16 players on My Server\nState: 2 (up, 2 users)\nName: My Server\n"
            "Map: Embassy\nPlayers: 2/16\n"
            "Table: UsersTable\tPlayers\nColumns: Name\tScore\tTime\tPing\nRow: Alpha\t\t\t50\nRow: Bravo\t\t\t70\n"
            "Table: PropertiesTable\tRules\nColumns: Name\tValue\nRow: Game Port\t7777\n");
  ASSERT_TRUE(server.WaitForRequests(1, std::chrono::seconds(5)));
  EXPECT_EQ(server.Requests().front(), Script::Request());
  const ProgramResult flood = floodRun.get();
  EXPECT_EQ(flood.exitCode, 1);
  EXPECT_NE(flood.out.find("Status: Timeout\n"), std::string::npos) << flood.out;
  // A time-out leaves the server's name as it was (none yet).
  EXPECT_NE(flood.out.find("Name: \n"), std::string::npos) << flood.out;
}

class OlivineJoin : public ProbeJoinTest {};

TEST_F(OlivineJoin, PrefixPasswordAndAddress) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> argv;
  } cases[] = {
      {{"--join-param", "1=Bob", "--join-param", "2=pw"}, {"mod=Olivine", "-pwd=pw", "-ip=127.0.0.1:<port>"}},
      {{}, {"mod=Olivine", "-ip=127.0.0.1:<port>"}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(record);
    ScriptedUdpPeer server(ScriptedUdpPeer::Always({kReport}));
    const ProgramResult run = Join("Olivine", server.Port(), c.options);
    EXPECT_EQ(Answer(run), "Join: 1\n") << run.out << run.err;
    ArgsRecord started;
    ASSERT_TRUE(WaitForArgsRecord(record, started));
    std::vector<std::string> expected;
    for (std::string arg : c.argv) {
      if (const std::size_t at = arg.find("<port>"); at != std::string::npos)
        arg.replace(at, 6, std::to_string(server.Port()));
      expected.push_back(arg);
    }
    EXPECT_EQ(std::vector<std::string>(started.argv.begin() + 1, started.argv.end()), expected);
  }
}

}  // namespace peer_OlivinePlugin
