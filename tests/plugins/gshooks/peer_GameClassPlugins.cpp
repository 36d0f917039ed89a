// The GameSpy plug-ins whose query classes read the reply their own way
// (Malachite, Magnetite, Halo, Variscite, Azurite, Prehnite), end to end:
// rvprobe loads the built plug-in into the real host and queries a scripted
// GameSpy-1 server on 127.0.0.1 with it, then joins it through the host
// with the fake game client, which records its argv. A query lasts its
// time-out, so the probes that do not join run side by side.
#include "peers/GameSpy1Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/ArgsRecord.h"
#include "support/ProbeJoinTest.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// bodies are the reply's datagram bodies, exitCode is rvprobe's exit status, and expected is its
// entire standard output.
struct PluginCase {
  std::string plugin;
  std::vector<std::string> bodies;
  int exitCode;
  std::string expected;
};

// Runs rvprobe against the local port with a one-second time-out, loading the plug-in file from
// the build's plugins folder.
ProgramResult Probe(const std::string& plugin, std::uint16_t port) {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", "1",
                                            BinDir() + "/plugins/" + plugin + ".rvplugin"});
}

// The rules table heading that every expected output shares.
const char kRulesHeader[] = "Table: PropertiesTable\tRules\nColumns: Name\tValue\n";

class GameClassJoin : public ProbeJoinTest {
 protected:
  // Queries the server, then joins it with the fake game client.
  static ProgramResult Join(const std::string& plugin, std::uint16_t port, const std::vector<std::string>& options) {
    // Uses RecordArgsProgram as the game client, so the arguments it starts with end up in the
    // fixture's record.
    return ProbeJoinTest::Join(plugin, port, options, RecordArgsProgram(), "1");
  }
};

}  // namespace

TEST(GameClassPlugins, EachPluginReadsItsGamesReply) {
  // In the Halo case, numplayers arrives after the players and sets the count. In the Prehnite
  // case there is no users table, so score_0 becomes a rule. The second Azurite case exits with 1
  // and shows as down.
  const std::vector<PluginCase> cases = {
      // A name holding backslashes reaches the table whole.
      {"Malachite",
       {"\\hostname\\UO Box\\mapname\\Alley\\numplayers\\2\\maxplayers\\12\\hostport\\2347",
        "\\player_0\\Ann\\Smith\\team_0\\1\\ping_0\\40\\player_1\\Bo\\team_1\\2\\ping_1\\80"},
       0,
       std::string("Plugin: Urban Operations\n"
                   "Status: 2/12 players on UO Box\n"
                   "State: 2 (up, 2 users)\n"
                   "Name: UO Box\n"
                   "Map: Alley\n"
                   "Players: 2/12\n"
                   "Table: UsersTable\tPlayers\n"
                   "Columns: Name\tTeam\tPing\n"
                   "Row: Ann\\Smith\t1\t40\n"
                   "Row: Bo\t2\t80\n") +
           kRulesHeader +
           "Row: hostname\tUO Box\nRow: mapname\tAlley\nRow: numplayers\t2\nRow: maxplayers\t12\n"
           "Row: hostport\t2347\n"},
      // A name segment "team_" alone does not end the name.
      {"Magnetite",
       {"\\hostname\\RS\\maxplayers\\8\\player_0\\A\\team_\\B\\team_0\\Red\\ping_0\\99"},
       0,
       std::string("Plugin: Rogue Spear\n"
                   "Status: 1/8 players on RS\n"
                   "State: 1 (up, 1 users)\n"
                   "Name: RS\n"
                   "Map: \n"
                   "Players: 1/8\n"
                   "Table: UsersTable\tPlayers\n"
                   "Columns: Name\tTeam\tPing\n"
                   "Row: A\\team_\\B\tRed\t99\n") +
           kRulesHeader + "Row: hostname\tRS\nRow: maxplayers\t8\n"},
      {"Halo",
       {"\\hostname\\Halo Box\\mapname\\bloodgulch\\maxplayers\\16"
        "\\player_0\\Ann\\score_0\\7\\ping_0\\40\\team_0\\0\\player_1\\Bo\\score_1\\3\\ping_1\\90\\team_1\\1",
        "\\team_t0\\Red\\team_t1\\Blue\\score_t0\\7\\score_t1\\3\\numplayers\\2"},
       0,
       std::string("Plugin: Halo\n"
                   "Status: 2/16 players on Halo Box\n"
                   "State: 2 (up, 2 users)\n"
                   "Name: Halo Box\n"
                   "Map: bloodgulch\n"
                   "Players: 2/16\n"
                   "Table: UsersTable\tPlayers\n"
                   "Columns: Name\tScore\tPing\tTeam\n"
                   "Row: Ann\t7\t40\tRed\n"
                   "Row: Bo\t3\t90\tBlue\n"
                   "Table: TeamTable\tTeam\n"
                   "Columns: Name\tScore\n"
                   "Row: Red\t7\n"
                   "Row: Blue\t3\n") +
           kRulesHeader +
           "Row: hostname\tHalo Box\nRow: mapname\tbloodgulch\nRow: maxplayers\t16\nRow: numplayers\t2\n"},
      // "numplayers" says more players than come: rows only for those that do.
      {"Variscite",
       {"\\hostname\\Wake\\mapname\\wake_island\\numplayers\\500\\maxplayers\\64\\teamname_0\\Allies",
        "\\playername_0\\Ann\\score_0\\12\\kills_0\\5\\deaths_0\\2\\team_0\\1\\ping_0\\40\\keyhash_0\\ab"
        "\\playername_1\\Bo\\score_1\\3\\kills_1\\1\\deaths_1\\4\\team_1\\2\\ping_1\\90\\keyhash_1\\cd"},
       0,
       std::string("Plugin: Battlefield 1942\n"
                   "Status: 500/64 players on Wake\n"
                   "State: 500 (up, 500 users)\n"
                   "Name: Wake\n"
                   "Map: wake_island\n"
                   "Players: 500/64\n"
                   "Table: UsersTable\tPlayers\n"
                   "Columns: Name\tScore\tKills\tDeaths\tTeam\tPing\tKey Hash\n"
                   "Row: Ann\t12\t5\t2\tAllies\t40\tab\n"
                   "Row: Bo\t3\t1\t4\tAxis\t90\tcd\n") +
           kRulesHeader +
           "Row: hostname\tWake\nRow: mapname\twake_island\nRow: numplayers\t500\nRow: maxplayers\t64\n"},
      {"Azurite",
       {"\\hostname\\AA\\gamever\\2.1.0\\numplayers\\1\\maxplayers\\24"
        "\\player_0\\Ann\\enemy_0\\1\\kia_0\\2\\roe_0\\3\\honor_0\\40\\ping_0\\60"},
       0,
       std::string("Plugin: America's Army\n"
                   "Status: 1/24 players on AA\n"
                   "State: 1 (up, 1 users)\n"
                   "Name: AA\n"
                   "Map: \n"
                   "Players: 1/24\n"
                   "Table: UsersTable\tPlayers\n"
                   "Columns: Name\tEnemy\tKIA\tROE\tHonor\tPing\n"
                   "Row: Ann\t1\t2\t3\t40\t60\n") +
           kRulesHeader + "Row: hostname\tAA\nRow: gamever\t2.1.0\nRow: numplayers\t1\nRow: maxplayers\t24\n"},
      // Version 2.0 belongs to another plug-in: the server shows as down.
      {"Azurite",
       {"\\hostname\\AA2\\gamever\\2.0\\numplayers\\1\\maxplayers\\24\\player_0\\Ann"},
       1,
       std::string("Plugin: America's Army\n"
                   "Status: Use the \"America's Army 2\" Plugin with this Server\n"
                   "State: -3 (down)\n"
                   "Name: AA2\n"
                   "Map: \n"
                   "Players: 0/0\n"
                   "Table: UsersTable\tPlayers\n"
                   "Columns: Name\n") +
           kRulesHeader},
      // No players table: the count is the reported one.
      {"Prehnite",
       {"\\hostname\\Renegade\\mapname\\C&C_Field\\numplayers\\3\\maxplayers\\32\\player_0\\Ann\\score_0\\5"},
       0,
       std::string("Plugin: C&C Renegade\n"
                   "Status: 3/32 players on Renegade\n"
                   "State: 3 (up, 3 users)\n"
                   "Name: Renegade\n"
                   "Map: C&C_Field\n"
                   "Players: 3/32\n") +
           kRulesHeader +
           "Row: hostname\tRenegade\nRow: mapname\tC&C_Field\nRow: numplayers\t3\nRow: maxplayers\t32\n"
           "Row: score_0\t5\n"},
  };
  // The servers must outlive every probe, so they are kept until all results are read.
  std::vector<std::unique_ptr<ScriptedUdpPeer>> servers;
  std::vector<std::future<ProgramResult>> runs;
  for (const PluginCase& c : cases) {
    servers.push_back(std::make_unique<ScriptedUdpPeer>(
        ScriptedUdpPeer::Always(GameSpy1Script::Reply(c.bodies, 7))));
    // launch::async starts each probe on its own thread, so their one-second time-outs overlap
    // instead of adding up.
    runs.push_back(std::async(std::launch::async, Probe, c.plugin, servers.back()->Port()));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].plugin + " case " + std::to_string(i));
    // get waits for that case's probe; results are read in case order, whatever order the probes
    // finish in.
    const ProgramResult run = runs[i].get();
    EXPECT_EQ(run.exitCode, cases[i].exitCode) << run.err;
    EXPECT_EQ(run.out, cases[i].expected);
    // The first datagram each server received must be the GameSpy-1 status request.
    EXPECT_EQ(servers[i]->Requests().front(), GameSpy1Script::StatusRequest());
  }
}

TEST_F(GameClassJoin, EachPluginBuildsItsGamesCommandLine) {
  struct Case {
    std::string plugin;
    std::vector<std::string> options;
    // The client's arguments; "<port>" stands for the configured port.
    std::vector<std::string> argv;
  };
  const std::vector<Case> cases = {
      // No parameter is declared: whatever the host holds stays out.
      {"Malachite",
       {"--join-param", "1=Bob", "--join-param", "2=pw", "--join-param", "3=a.cfg"},
       {"-client", "127.0.0.1", "2347"}},
      {"Magnetite", {}, {"-client", "127.0.0.1", "2347"}},
      // On the configured port, not the "hostport" rule.
      {"Halo",
       {"--join-param", "1=Big Bob", "--join-param", "2=pw"},
       {"-name", "Big Bob", "-password", "pw", "-connect", "127.0.0.1:<port>"}},
      {"Variscite",
       {"--join-param", "1=Bob", "--join-param", "2=pw"},
       {"+restart", "1", "+isInternet", "1", "+playerName", "Bob", "+password", "pw", "+joinServer",
        "127.0.0.1:2347"}},
      {"Azurite",
       {"--join-param", "1=Bob", "--join-param", "2=pw", "--join-custom", "Mutator=X"},
       {"127.0.0.1:2347/?Name=Bob?Password=pw?Mutator=X"}},
      {"Azurite", {}, {"127.0.0.1:2347"}},
      {"Prehnite",
       {"--join-param", "1=Bob", "--join-param", "2=pw"},
       {"+NetPlayerName", "Bob", "+pass", "pw", "+connect", "127.0.0.1:2347"}},
  };
  // The reply reports hostport 2347, which every plug-in except Halo uses in its command line.
  const std::vector<std::string> reply =
      GameSpy1Script::Reply({"\\hostname\\Box\\gamever\\1.3\\numplayers\\0\\maxplayers\\8\\hostport\\2347"}, 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    // A fresh server for each case, so every join gets its own reply.
    ScriptedUdpPeer server(ScriptedUdpPeer::Always(reply));
    const ProgramResult run = Join(c.plugin, server.Port(), c.options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("Join: 1\n"), std::string::npos) << run.out << run.err;
    ArgsRecord started;
    // Waits for the fake client's record of the arguments it was started with.
    ASSERT_TRUE(WaitForArgsRecord(record, started));
    ASSERT_FALSE(started.argv.empty());
    std::vector<std::string> expected;
    for (std::string arg : c.argv) {
      // Six is the length of "<port>", which is replaced by the number the server listens on.
      if (const std::size_t at = arg.find("<port>"); at != std::string::npos)
        arg.replace(at, 6, std::to_string(server.Port()));
      expected.push_back(arg);
    }
    // argv[0] is the client's own path, so the comparison starts at the first argument.
    EXPECT_EQ(std::vector<std::string>(started.argv.begin() + 1, started.argv.end()), expected);
  }
}

TEST_F(GameClassJoin, NoJoinBeforeTheServerReportedItsGamePort) {
  const std::string updateFirst =
      "[Ravensight Error: Join] You must update this server's data before a join can occur\n";
  // Never answered, or answered without "hostport": the user is told, nothing starts.
  ScriptedUdpPeer noHostPort(ScriptedUdpPeer::Always(GameSpy1Script::Reply({"\\hostname\\Box"}, 3)));
  const struct {
    std::string plugin;
    std::uint16_t port;
  } cases[] = {{"Malachite", ScriptedUdpPeer::UnusedPort()},
               {"Variscite", noHostPort.Port()},
               {"Azurite", noHostPort.Port()},
               {"Prehnite", ScriptedUdpPeer::UnusedPort()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    const ProgramResult run = Join(c.plugin, c.port, {"--join-param", "1=Bob"});
    EXPECT_NE(run.out.find("Join: 0\n"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(updateFirst), std::string::npos) << run.err;
  }
  // No case started the client.
  EXPECT_FALSE(fs::exists(record));

  // Halo joins on the configured port, answered or not.
  const ProgramResult halo = Join("Halo", ScriptedUdpPeer::UnusedPort(), {"--join-param", "1=Bob"});
  EXPECT_NE(halo.out.find("Join: 1\n"), std::string::npos) << halo.out << halo.err;
  ArgsRecord started;
  EXPECT_TRUE(WaitForArgsRecord(record, started));
}
