// Joining with the Half-Life family plug-ins end to end: rvprobe queries a
// scripted server on 127.0.0.1 through the real host and joins it; the fake
// game client records its argv. The game folder comes from the row each
// engine writes ("Game Dir" for Source, "Game Directory" for Half-Life).
#include "peers/A2SScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/ArgsRecord.h"
#include "support/ProbeJoinTest.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using S = A2SScript;

namespace {

ScriptedUdpPeer::Script SourceServer(const std::string& directory) {
  S::SourceInfo info;
  info.directory = directory;
  S::SourceServer server;
  server.info = S::Info(info);
  server.players = S::Players({});
  server.rules = S::RulesReply({{"sv_cheats", "0"}});
  return S::Serve(server);
}

ScriptedUdpPeer::Script HalfLifeServer(const std::string& directory) {
  return S::ServeHalfLife(S::HalfLifeInfo("127.0.0.1:27015", "HL Box", "crossfire", directory, "Half-Life", 0, 12, 47),
                          S::Players({}), S::RulesReply({{"sv_cheats", "0"}}));
}

class HalfLifeJoin : public ProbeJoinTest {};

}  // namespace

TEST_F(HalfLifeJoin, EachPluginStartsItsClient) {
  struct Case {
    std::string plugin;
    bool source;
    std::string directory;
    std::vector<std::string> options;
    std::vector<std::string> argv;  // after the program, before the target
  };
  const std::vector<Case> cases = {
      // The console option is on by default.
      {"Agate", true, "cstrike", {"--join-param", "2=pw"},
       {"-game", "cstrike", "-applaunch", "240", "+password", "pw", "-console"}},
      {"Cinnabar", true, "hl2mp", {"--join-param", "501=FALSE", "--join-custom", "-novid"},
       {"-game", "hl2mp", "-applaunch", "280", "-novid"}},
      // Dolomite starts the game itself, no Steam app.
      {"Dolomite", false, "valve", {"--join-param", "501=FALSE"}, {"-game", "valve"}},
      // An empty folder still launches the Steam app.
      {"Agate", true, "", {}, {"-applaunch", "240", "-console"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + " " + c.directory);
    ScriptedUdpPeer server(c.source ? SourceServer(c.directory) : HalfLifeServer(c.directory));
    ProgramResult run = Join(c.plugin, server.Port(), c.options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Answer(run), "Join: 1\n") << run.out;
    EXPECT_EQ(run.err, "");
    ArgsRecord r;
    ASSERT_TRUE(WaitForArgsRecord(record, r));
    std::vector<std::string> expected = {"rvtest_record_args"};
    expected.insert(expected.end(), c.argv.begin(), c.argv.end());
    expected.insert(expected.end(), {"+connect", "127.0.0.1:" + std::to_string(server.Port())});
    EXPECT_EQ(r.argv, expected);
  }
}

TEST_F(HalfLifeJoin, RefusedJoinsStartNothingAndSaySo) {
  const std::string badFolder =
      "[Ravensight Error: Join] The server's \"Game Dir\" rule is not a plain folder name (letters, digits, '_', "
      "'-' and '.'). The join was not started.\n";
  struct Case {
    std::string what;
    std::string plugin;
    ScriptedUdpPeer::Script script;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"never answered", "Agate", ScriptedUdpPeer::Silent(),
       "[Ravensight Error: Join] You must update this server's data before a join can occur\n"},
      {"a folder with quotes", "Agate", SourceServer("cstrike\" +exec \"evil"), badFolder},
      {"a folder that is a path", "Cinnabar", SourceServer("../../bin"), badFolder},
      {"a Half-Life folder with a line end", "Dolomite", HalfLifeServer("valve\n+quit"),
       "[Ravensight Error: Join] The server's \"Game Directory\" rule is not a plain folder name (letters, digits, "
       "'_', '-' and '.'). The join was not started.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUdpPeer server(c.script);
    ProgramResult run = Join(c.plugin, server.Port(), {}, RecordArgsProgram(), "2");
    EXPECT_EQ(Answer(run), "Join: 0\n") << run.out;
    EXPECT_EQ(run.err, c.message);
    ArgsRecord r;
    EXPECT_FALSE(WaitForArgsRecord(record, r, std::chrono::seconds(1)));
  }
}
