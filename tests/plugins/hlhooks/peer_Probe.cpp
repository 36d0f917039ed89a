// The Half-Life family plug-ins (Agate, Cinnabar, Dolomite) end to end:
// rvprobe loads each through the real host, adds one server and pings it
// against a scripted server on 127.0.0.1.
#include "peers/A2SScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using S = A2SScript;

// The plug-in is looked up by name in the build's plugins folder. For example, "Agate" becomes
// BinDir()/plugins/Agate.rvplugin.
std::string Plugin(const std::string& name) { return BinDir() + "/plugins/" + name + ".rvplugin"; }

ProgramResult Probe(const std::string& plugin, int port, int timeout) {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout",
                                            std::to_string(timeout), Plugin(plugin)});
}

// The tables every server of these plug-ins gets, and its players' rows.
const std::string kTables =
    "Table: UsersTable\tPlayers\n"
    "Columns: Name\tScore\tTime\n"
    "Row: Ann\t10\t01:02:05\n"
    "Row: Bo\t-3\t00:00:59\n"
    "Table: PropertiesTable\tRules\n"
    "Columns: Name\tValue\n"
    "Row: mp_timelimit\t30\n"
    "Row: sv_cheats\t0\n";

// Both engines' scripts serve these same rules and players, so kTables fits every plug-in. Ann's
// 3725.9 s prints as 01:02:05: 3725 s is 1 h, 2 min and 5 s, and the fraction is dropped. Bo's
// 59.0 s prints as 00:00:59.
const S::Rules kRules = {{"mp_timelimit", "30"}, {"sv_cheats", "0"}};
const std::vector<S::Player> kPlayers = {{0, "Ann", 10, 3725.9f}, {1, "Bo", -3, 59.0f}};

// The info reply is built from defaults. The expected output shows that those defaults give
// "Source Box", de_dust2, 16 slots, one bot, folder cstrike and app 240. Players and rules come
// from the shared tables above.
ScriptedUdpPeer::Script SourceServer() {
  S::SourceServer server;
  server.info = S::Info({});
  server.players = S::Players(kPlayers);
  server.rules = S::RulesReply(kRules);
  server.challengeInfo = true;
  return S::Serve(server);
}

// The same script is served to both Source plug-ins, with a new server for each. Only the
// "Plugin:" line differs between them.
TEST(HalfLifePluginsTest, SourcePluginsPrintWhatTheServerAnswered) {
  for (const std::string name : {"Counter Strike - Source", "Half Life 2"}) {
    ScriptedUdpPeer server(SourceServer());
    ProgramResult run = Probe(name == "Half Life 2" ? "Cinnabar" : "Agate", server.Port(), 10);
    EXPECT_EQ(run.exitCode, 0) << name << run.err;
    // "2/16" and "2 users" come from the two scripted players and the info's 16 slots. The "Game
    // Dir" row is the one the join code reads for Source.
    EXPECT_EQ(run.out, "Plugin: " + name + "\n"
                       "Status: 2/16 players on Source Box\n"
                       "State: 2 (up, 2 users)\n"
                       "Name: Source Box\n"
                       "Map: de_dust2\n"
                       "Players: 2/16\n" +
                           kTables +
                           "Row: Game Dir\tcstrike\n"
                           "Row: Game Type\tCounter-Strike: Source\n"
                           "Row: App ID (Steam #)\t240\n"
                           "Row: Players\t2\n"
                           "Row: Max Players\t16\n"
                           "Row: Bot Players\t1\n"
                           "Row: Server Type\tDedicated\n"
                           "Row: Operating System\tLinux\n"
                           "Row: Password\t0\n"
                           "Row: Secure\t1\n");
  }
}

// HalfLifeInfo takes, in order: address, name, map, folder, description, players, max players and
// protocol. These show up as "2/12", HL Box, crossfire, valve and protocol 47 in the rows below.
TEST(HalfLifePluginsTest, DolomitePrintsWhatTheServerAnswered) {
  ScriptedUdpPeer server(S::ServeHalfLife(
      S::HalfLifeInfo("127.0.0.1:27015", "HL Box", "crossfire", "valve", "Half-Life", 2, 12, 47),
      S::Players(kPlayers), S::RulesReply(kRules)));
  ProgramResult run = Probe("Dolomite", server.Port(), 10);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out,
            "Plugin: Half-Life\n"
            "Status: 2/12 players on HL Box\n"
            "State: 2 (up, 2 users)\n"
            "Name: HL Box\n"
            "Map: crossfire\n"
            "Players: 2/12\n" +
                kTables +
                "Row: Address\t127.0.0.1:27015\n"
                "Row: Game Directory\tvalve\n"
                "Row: Game Description\tHalf-Life\n"
                "Row: Protocol Version\t47\n");
}

// A one-second timeout against a server that never answers. Every plug-in must exit with 1, report
// state -3 (down), and still print both table headers with no rows.
TEST(HalfLifePluginsTest, ASilentServerTimesOut) {
  const std::vector<std::pair<std::string, std::string>> plugins = {
      {"Agate", "Counter Strike - Source"}, {"Cinnabar", "Half Life 2"}, {"Dolomite", "Half-Life"}};
  for (const auto& [plugin, name] : plugins) {
    ScriptedUdpPeer server(ScriptedUdpPeer::Silent());
    ProgramResult run = Probe(plugin, server.Port(), 1);
    EXPECT_EQ(run.exitCode, 1) << plugin << run.err;
    EXPECT_EQ(run.out, "Plugin: " + name + "\n"
                       "Status: Timeout\n"
                       "State: -3 (down)\n"
                       "Name: Timeout\n"
                       "Map: \n"
                       "Players: 0/0\n"
                       "Table: UsersTable\tPlayers\n"
                       "Columns: Name\tScore\tTime\n"
                       "Table: PropertiesTable\tRules\n"
                       "Columns: Name\tValue\n")
        << plugin;
    // Checks that at least one request reached the silent server. This shows the timeout came from
    // the missing answer and not from a send that never happened.
    EXPECT_TRUE(server.WaitForRequests(1, std::chrono::seconds(30))) << plugin;
  }
}

}  // namespace
