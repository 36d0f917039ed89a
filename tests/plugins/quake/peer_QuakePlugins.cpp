// The Quake-engine plug-ins end to end: rvprobe loads the built plug-in into
// the real host and queries a server on 127.0.0.1 with it. One plug-in per
// dialect against the scripted servers, and Kyanite against the real Quake 3
// engine server.
#include "peers/QuakeScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/Quake3Server.h"
#include "support/RequirePeer.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using Dialect = QuakeScript::Dialect;

namespace {

ProgramResult Probe(const std::string& plugin, std::uint16_t port, const std::string& timeout = "10") {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", timeout,
                                            BinDir() + "/plugins/" + plugin + ".rvplugin"});
}

// expected is the whole stdout of one probe, compared exactly, so any change in line order or in
// the rows fails the case.
struct DialectCase {
  std::string plugin;
  Dialect dialect;
  QuakeScript::Rules rules;
  std::vector<std::string> players;
  std::string expected;
};

}  // namespace

// Of Galena's four rules only gamedir is listed in the Rules table, and Soldier has no map rule
// and so prints an empty "Map:" line with no Rules rows.
TEST(QuakePlugins, OnePluginPerDialectAgainstItsServer) {
  const std::vector<DialectCase> cases = {
      {"Galena", Dialect::Quake2, {{"hostname", "Q2 Box"}, {"mapname", "q2dm1"}, {"maxclients", "8"},
                                   {"gamedir", "ctf"}}, {"4 30 \"Ann\""},
       "Plugin: Quake 2\n"
       "Status: 1/8 players on Q2 Box\n"
       "State: 1 (up, 1 users)\n"
       "Name: Q2 Box\n"
       "Map: q2dm1\n"
       "Players: 1/8\n"
       "Table: UsersTable\tPlayers\n"
       "Columns: Name\tScore\tPing\n"
       "Row: Ann\t4\t30\n"
       "Table: PropertiesTable\tRules\n"
       "Columns: Name\tValue\n"
       "Row: gamedir\tctf\n"},
      {"Soldier", Dialect::Quake2, {{"hostname", "SoF"}, {"maxclients", "16"}, {"user0", "x"}},
       {"7 60 \"Ann\"", "3 9 \"Bo\""},
       "Plugin: Soldier of Fortune\n"
       "Status: 2/16 players on SoF\n"
       "State: 2 (up, 2 users)\n"
       "Name: SoF\n"
       "Map: \n"
       "Players: 2/16\n"
       "Table: UsersTable\tPlayers\n"
       "Columns: Name\tScore\tPing\n"
       "Row: Ann\t7\t60\n"
       "Row: Bo\t3\t9\n"
       "Table: PropertiesTable\tRules\n"
       "Columns: Name\tValue\n"},
      {"Nephrite", Dialect::QuakeWorld, {{"hostname", "QW"}, {"map", "e1m1"}, {"maxclients", "12"}},
       {"12 25 83 60 \"Player\" \"base\" 4 13"},
       "Plugin: Nephrite\n"
       "Status: 1/12 players on QW\n"
       "State: 1 (up, 1 users)\n"
       "Name: QW\n"
       "Map: e1m1\n"
       "Players: 1/12\n"
       "Table: UsersTable\tPlayers\n"
       "Columns: Name\tScore\tPing\tTime\tSkin\tShirt\tPants\tID\n"
       "Row: Player\t25\t60\t01:23\tbase\tRed\tBlue\t12\n"
       "Table: PropertiesTable\tRules\n"
       "Columns: Name\tValue\n"},
      {"Ilmenite", Dialect::Quake3, {{"sv_hostname", "S2"}, {"mapname", "mp_shop"}, {"sv_maxclients", "20"}},
       {"10 50 2 \"Ann\""},
       "Plugin: Soldier of Fortune 2\n"
       "Status: 1/20 players on S2\n"
       "State: 1 (up, 1 users)\n"
       "Name: S2\n"
       "Map: mp_shop\n"
       "Players: 1/20\n"
       "Table: UsersTable\tPlayers\n"
       "Columns: Name\tScore\tPing\tTeam\n"
       "Row: Ann\t10\t50\t2\n"
       "Table: PropertiesTable\tRules\n"
       "Columns: Name\tValue\n"},
      {"Kyanite", Dialect::Quake3, {{"sv_hostname", "Arena"}, {"mapname", "q3dm17"}, {"sv_maxclients", "16"},
                                    {"gamename", "osp"}}, {"12 50 \"^1Big^7Boss\""},
       "Plugin: Quake 3 Arena\n"
       "Status: 1/16 players on Arena\n"
       "State: 1 (up, 1 users)\n"
       "Name: Arena\n"
       "Map: q3dm17\n"
       "Players: 1/16\n"
       "Table: UsersTable\tPlayers\n"
       "Columns: Name\tScore\tPing\n"
       "Row: BigBoss\t12\t50\n"
       "Table: PropertiesTable\tRules\n"
       "Columns: Name\tValue\n"
       "Row: gamename\tosp\n"},
  };
  for (const DialectCase& c : cases) {
    SCOPED_TRACE(c.plugin);
    ScriptedUdpPeer server(QuakeScript::Answer(c.dialect, {QuakeScript::Reply(c.dialect, c.rules, c.players)}));
    ProgramResult run = Probe(c.plugin, server.Port());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.expected);
    // Each probe sends exactly one request, the dialect's status request.
    EXPECT_EQ(server.Requests(), std::vector<std::string>{QuakeScript::Request(c.dialect)});
  }
}

TEST(QuakePlugins, ASilentServerIsDown) {
  // Nothing listens on the unused port, so with a one-second timeout the probe exits with 1 and
  // reports state -3.
  ProgramResult run = Probe("Epidote", ScriptedUdpPeer::UnusedPort(), "1");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.out.find("State: -3 (down)\n"), std::string::npos) << run.out;
}

TEST(QuakePlugins, KyaniteAgainstTheRealQuake3Server) {
  RV_REQUIRE_PEER(Quake3Server::Missing());

  Quake3Server::Options options;
  options.hostName = "Ravensight Kyanite";
  options.bots = {"Sarge"};
  Quake3Server server(options);
  ASSERT_TRUE(server.Started()) << "could not start " << Quake3Server::kProgram;
  ASSERT_TRUE(server.WaitUntilAnswering(std::chrono::seconds(120))) << server.LogTail();

  // The bot may join a moment after the server first answers.
  ProgramResult run;
  // Probes are repeated every 500 ms until the bot shows in "Players: 1/8" or 120 seconds pass;
  // after the deadline the last run is the one checked.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  do {
    run = Probe("Kyanite", server.Port());
    if (run.out.find("Players: 1/8\n") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  } while (std::chrono::steady_clock::now() < deadline);

  EXPECT_EQ(run.exitCode, 0) << run.err << server.LogTail();
  for (const char* line : {"Plugin: Quake 3 Arena\n", "Status: 1/8 players on Ravensight Kyanite\n",
                           "Name: Ravensight Kyanite\n", "Map: oa_dm1\n", "Players: 1/8\n",
                           "Columns: Name\tScore\tPing\n", "Row: gamename\tbaseoa\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  // Only the start of the bot's row is checked, because its score and ping vary.
  EXPECT_NE(run.out.find("Row: Sarge\t"), std::string::npos) << run.out;
}
