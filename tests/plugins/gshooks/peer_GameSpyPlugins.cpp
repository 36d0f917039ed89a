// The GameSpy-1 plug-ins end to end: rvprobe loads each built plug-in into
// the real host and queries the scripted GameSpy-1 server on 127.0.0.1 with
// it. The reply comes in two datagrams, the second first; each plug-in must show its Players columns with the cells in the
// order sent, and the plug-ins whose player values run to the "frags_" key
// keep backslashes inside names.
#include "peers/GameSpy1Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_GameSpyPlugins {

namespace {

// A GameSpy-1 query always lasts its time-out: one second is enough here.
ProgramResult Probe(const std::string& plugin, std::uint16_t port, const std::string& timeout = "1") {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", timeout,
                                            BinDir() + "/plugins/" + plugin + ".rvplugin"});
}

enum class Names { Plain, ToFrags, NoTable };

struct PluginCase {
  std::string plugin;
  std::string display;
  std::vector<std::string> columns;
  Names names = Names::Plain;
  int firstPlayer = 0;
};

const std::vector<std::string> kUnreal = {"Name", "Score", "Ping", "Team", "Mesh", "Skin", "Face", "NGSecret"};
const std::vector<std::string> kRune = {"Name", "Score", "Ping", "Team", "Skin", "Mesh"};
const std::vector<std::string> kFour = {"Name", "Score", "Ping", "Team"};

const std::vector<PluginCase> kPlugins = {
    {"Quartzite", "Quartzite", kUnreal, Names::ToFrags},
    {"Rutile", "Unreal Tournament", kUnreal},
    {"Rune", "Rune", kRune},
    {"Sphalerite", "Unreal 2", kFour},
    {"Topaz", "UT 2004", kFour, Names::ToFrags},
    {"Wavellite", "UT 2003", kFour, Names::ToFrags},
    {"Xenotime", "Medal of Honor", {"Name", "Score", "Deaths", "Ping"}},
    {"Beryl", "Medal of Honor 1.10+", {"Name", "Score", "Ping", "Ping"}},
    {"Bornite", "Serious Sam", {"Name", "Score", "Ping"}, Names::ToFrags, 1},
    {"Calcite", "Calcite", {"Name", "Ping", "Score"}},
    {"Diopside", "Baldur's Gate 2", {"Name", "Team", "Race", "Class", "Level"}},
    {"Enstatite", "Global Operations", {"Name", "Score", "Ping"}},
    {"Fluorite", "Alien v Predator 2", {"Name", "Race", "Ping"}},
    {"Garnet", "No One Lives Forever", {"Name", "Score", "Ping"}},
    {"Jadeite", "Serious Sam 2", {"Name", "Score", "Ping"}, Names::ToFrags},
    {"Lepidolite", "Need For Speed 2", {}, Names::NoTable},
    {"Natrolite", "Deus Ex", {"Name", "Score", "Ping", "Team", "Mesh", "Skin", "Face"}},
    {"Unreal", "Unreal", kRune},
};

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) text += (i ? "\t" : "") + parts[i];
  return text;
}

// The players' datagram and the rows they must give: every player sends a
// value for each column, the name first.
struct Players {
  std::string body;
  std::vector<std::string> rows;
};

Players MakePlayers(const PluginCase& c) {
  Players players;
  const std::size_t columns = c.columns.empty() ? 3 : c.columns.size();
  const std::vector<std::string> names = {"Ann", c.names == Names::ToFrags ? "Big\\Bob" : "Bob"};
  for (int i = 0; i < 2; ++i) {
    const std::string n = std::to_string(c.firstPlayer + i);
    std::vector<std::string> row = {names[i]};
    players.body += "\\player_" + n + "\\" + names[i];
    for (std::size_t col = 1; col < columns; ++col) {
      const std::string key = col == 1 ? "frags_" : "cell" + std::to_string(col) + "_";
      const std::string value = std::to_string(10 * (i + 1) + col);
      players.body += "\\" + key + n + "\\" + value;
      row.push_back(value);
    }
    players.rows.push_back("Row: " + Join(row) + "\n");
  }
  return players;
}

// Each line must come, in this order.
void ExpectInOrder(const std::string& out, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    const std::size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n" << out;
    if (found != std::string::npos) at = found + line.size();
  }
}

}  // namespace

TEST(GameSpyPlugins, EachPluginQueriesTheScriptedServer) {
  for (const PluginCase& c : kPlugins) {
    SCOPED_TRACE(c.plugin);
    const Players players = MakePlayers(c);
    const std::vector<std::string> reply = GameSpy1Script::Reply(
        {"\\hostname\\Box\\mapname\\dm1\\maxplayers\\16\\numplayers\\2\\hostport\\7777", players.body}, 41);
    ScriptedUdpPeer server(ScriptedUdpPeer::Always(GameSpy1Script::Pick(reply, {2, 1})));
    const ProgramResult run = Probe(c.plugin, server.Port());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = {"Plugin: " + c.display + "\n", "Status: 2/16 players on Box\n",
                                      "State: 2 (up, 2 users)\n", "Name: Box\n", "Map: dm1\n", "Players: 2/16\n"};
    if (c.names != Names::NoTable) {
      lines.push_back("Table: UsersTable\tPlayers\n");
      lines.push_back("Columns: " + Join(c.columns) + "\n");
      lines.insert(lines.end(), players.rows.begin(), players.rows.end());
    } else {
      EXPECT_EQ(run.out.find("UsersTable"), std::string::npos) << run.out;
    }
    lines.push_back("Table: PropertiesTable\tRules\n");
    lines.push_back("Columns: Name\tValue\n");
    lines.push_back("Row: hostname\tBox\n");
    lines.push_back("Row: hostport\t7777\n");
    ExpectInOrder(run.out, lines);
    EXPECT_EQ(server.Requests().front(), GameSpy1Script::StatusRequest());
  }
}

TEST(GameSpyPlugins, SilentAndIncompleteServers) {
  {
    const ProgramResult run = Probe("Garnet", ScriptedUdpPeer::UnusedPort());
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.out.find("State: -3 (down)\n"), std::string::npos) << run.out;
  }
  {
    // The last datagram never comes: nothing of the reply is shown.
    const auto reply = GameSpy1Script::Reply({"\\hostname\\Box\\numplayers\\0", "\\hostport\\7777"}, 5);
    ScriptedUdpPeer server(ScriptedUdpPeer::Always({reply[0]}));
    const ProgramResult run = Probe("Rune", server.Port());
    EXPECT_NE(run.out.find("Status: Server did not return complete data\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Row: hostname"), std::string::npos) << run.out;
  }
}

}  // namespace peer_GameSpyPlugins
