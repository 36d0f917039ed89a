// The seven GameSpy-2 plug-ins end to end: rvprobe loads the built plug-in
// into the real host and queries a scripted GameSpy-2 server on 127.0.0.1
// with it, then joins it through the host with the fake game client, which
// records its argv.
#include "peers/GameSpy2Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/ArgsRecord.h"
#include "support/ProbeJoinTest.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_GameSpy2Plugins {

namespace fs = std::filesystem;

namespace {

using Script = GameSpy2Script;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Runs rvprobe against the loopback port with a five-second time-out and the named plug-in's built
// file, and returns when the program exits. The first test calls it through std::async, so every
// plug-in's probe runs at the same time.
ProgramResult Probe(const std::string& plugin, std::uint16_t port) {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", "5",
                                            BinDir() + "/plugins/" + plugin + ".rvplugin"});
}

// Builds the Rules table text that a plug-in prints, with one Row line for each pair in the order
// given. For example, {{"hostname", "TV"}} yields the two header lines followed by "Row:
// hostname\tTV\n", so the expected rules follow the order of the server pairs.
std::string Rules(const Pairs& pairs) {
  std::string block = "Table: PropertiesTable\tRules\nColumns: Name\tValue\n";
  for (const auto& [key, value] : pairs) block += "Row: " + key + "\t" + value + "\n";
  return block;
}

// Each game's reply, as its servers send it.
std::map<std::string, Script> GameReplies() {
  // Keyed by plug-in file name. std::map walks its keys in sorted order, so both loops of the
  // first test visit the plug-ins in the same sequence.
  std::map<std::string, Script> replies;
  // operator[] default-constructs the Script in the map and hands back a reference, so the fields
  // are filled in place. Only this reply sets id; the others keep the default, which matters for
  // the request check at the end of the first test.
  Script& bf2 = replies["Ulexite"];
  bf2.id = Script::kId3;
  bf2.server = {{"hostname", "BF2 Box"}, {"mapname", "Karkand"}, {"numplayers", "2"}, {"maxplayers", "64"},
                {"hostport", "16567"},   {"bf2_team1", "MEC"},    {"bf2_team2", "USMC"}};
  // Each player row gives one value per field prefix, in the same order. In the expected output,
  // Ann's team_ "1" appears as "MEC" and Bo's "2" as "USMC", the first and second team rows.
  bf2.playerFields = {"player_", "score_", "ping_", "team_", "deaths_", "pid_", "skill_"};
  bf2.players = {{"Ann", "10", "40", "1", "2", "7", "3"}, {"Bo", "5", "60", "2", "1", "8", "4"}};
  // Table form: the teams come as named fields and rows. Scolecite uses the Pairs form instead.
  bf2.teams = Script::Teams::Table;
  bf2.teamFields = {"team_t", "score_t"};
  bf2.teamRows = {{"MEC", "100"}, {"USMC", "50"}};

  Script& swbf2 = replies["Howlite"];
  // There is no team1/team2 key here, and the expected player rows show "Rebels" and "Empire" for
  // team numbers 1 and 2, taken from teamRows.
  swbf2.server = {{"hostname", "Hoth"}, {"mapname", "hot1"}, {"numplayers", "2"}, {"maxplayers", "32"},
                  {"hostport", "3659"}};
  swbf2.playerFields = {"player_", "score_", "deaths_", "ping_", "team_", "kills_", "points_"};
  swbf2.players = {{"Ann", "5", "1", "40", "1", "3", "9"}, {"Bo", "3", "2", "60", "2", "1", "0"}};
  swbf2.teams = Script::Teams::Table;
  swbf2.teamFields = {"team_t", "score_t"};
  swbf2.teamRows = {{"Rebels", "10"}, {"Empire", "20"}};

  Script& swbf = replies["Rhodonite"];
  // There is no mapname key, so the expected output has an empty "Map: " line.
  swbf.server = {{"hostname", "Naboo"}, {"numplayers", "1"}, {"maxplayers", "16"}, {"hostport", "3659"}};
  swbf.playerFields = {"player_", "score_", "deaths_", "ping_", "team_"};
  // Ann's team 2 is expected as "Republic", the second team row.
  swbf.players = {{"Ann", "5", "1", "40", "2"}};
  swbf.teams = Script::Teams::Table;
  swbf.teamFields = {"team_t", "score_t"};
  swbf.teamRows = {{"CIS", "1"}, {"Republic", "2"}};

  Script& tv = replies["Idocrase"];
  // The teams are sent as the server keys team1, team2, team1score and team2score. The expected
  // TeamTable is Red 9 and Blue 7, and these four keys are missing from the expected Rules.
  tv.server = {{"hostname", "TV"},        {"mapname", "Glacier"}, {"team1", "Red"},     {"team2", "Blue"},
               {"team1score", "9"},        {"team2score", "7"},     {"numplayers", "1"}, {"maxplayers", "16"},
               {"hostport", "7777"}};
  tv.playerFields = {"player_", "ping_", "score_", "team_"};
  // The team value here is already a name, "Red", and it is shown unchanged.
  tv.players = {{"Ann", "40", "3", "Red"}};

  Script& aa2 = replies["Obsidian"];
  aa2.server = {{"hostname", "AA2"}, {"numplayers", "1"}, {"maxplayers", "24"}, {"hostport", "1716"}};
  // The expected columns map these fields by name. goal_ 1 goes to Gloal, kia_ 2 to KIA, honor_ 80
  // to Honor and ping_ 50 to Ping. score_ 99 appears nowhere, and Enemy, Leader and ROE stay
  // empty.
  aa2.playerFields = {"player_", "score_", "ping_", "kia_", "goal_", "honor_"};
  aa2.players = {{"Ann", "99", "50", "2", "1", "80"}};
  aa2.teams = Script::Teams::Table;
  aa2.teamFields = {"team_t", "score_t"};
  // These team names do not reach the output: the expected TeamTable lists "Team 1" and "Team 2"
  // under a "Team" column.
  aa2.teamRows = {{"Assault", "10"}, {"Defense", "20"}};

  Script& bfv = replies["Scolecite"];
  bfv.server = {{"hostname", "Hue"}, {"numplayers", "1"}, {"maxplayers", "32"}, {"hostport", "15567"}};
  bfv.playerFields = {"player_", "score_", "deaths_", "ping_", "team_", "kills_"};
  bfv.players = {{"Ann", "4", "1", "70", "1", "2"}};
  // Pairs form: the team data comes as flat key/value pairs. The expected output has no TeamTable,
  // and the player's Team cell keeps the raw "1".
  bfv.teams = Script::Teams::Pairs;
  bfv.teamPairs = {{"team_t0", "NVA"}, {"score_t0", "3"}};

  Script& nwn = replies["Tourmaline"];
  // This reply uses "map" and "sv_maxclients" rather than mapname and maxplayers, yet the expected
  // lines still read "Map: Docks" and "Players: 1/8".
  nwn.server = {{"hostname", "Neverwinter"}, {"map", "Docks"}, {"numplayers", "1"}, {"sv_maxclients", "8"},
                {"hostport", "5122"}};
  nwn.playerFields = {"player_", "type_", "char_", "level_"};
  nwn.players = {{"Ann", "PC", "Aribeth", "12"}};
  return replies;
}

}  // namespace

TEST(GameSpy2Plugins, EachPluginReadsItsGamesReply) {
  const auto replies = GameReplies();
  // Compared with EXPECT_EQ on the whole output, so the order of the tables matters too. Ulexite
  // and Idocrase put TeamTable before Rules, Howlite, Rhodonite and Obsidian put it after, and
  // Scolecite and Tourmaline have none.
  const std::map<std::string, std::string> expected = {
      {"Ulexite",
       "Plugin: Battlefield 2\nStatus: 2/64 players on BF2 Box\nState: 2 (up, 2 users)\nName: BF2 Box\n"
       "Map: Karkand\nPlayers: 2/64\n"
       "Table: UsersTable\tPlayers\nColumns: Name\tScore\tPing\tTeam\tDeaths\tID\tSkill\n"
       "Row: Ann\t10\t40\tMEC\t2\t7\t3\nRow: Bo\t5\t60\tUSMC\t1\t8\t4\n"
       "Table: TeamTable\tTeam\nColumns: Name\tScore\nRow: MEC\t100\nRow: USMC\t50\n" +
           Rules(replies.at("Ulexite").server)},
      {"Howlite",
       "Plugin: Star Wars Battlefront II\nStatus: 2/32 players on Hoth\nState: 2 (up, 2 users)\nName: Hoth\n"
       "Map: hot1\nPlayers: 2/32\n"
       "Table: UsersTable\tPlayers\nColumns: Name\tScore\tDeaths\tPing\tTeam\tKills\tHero Points\n"
       "Row: Ann\t5\t1\t40\tRebels\t3\t9\nRow: Bo\t3\t2\t60\tEmpire\t1\t0\n" +
           Rules(replies.at("Howlite").server) +
           "Table: TeamTable\tTeams\nColumns: Name\tScore\nRow: Rebels\t10\nRow: Empire\t20\n"},
      {"Rhodonite",
       "Plugin: Star Wars Battlefront\nStatus: 1/16 players on Naboo\nState: 1 (up, 1 users)\nName: Naboo\n"
       "Map: \nPlayers: 1/16\n"
       "Table: UsersTable\tPlayers\nColumns: Name\tScore\tDeaths\tPing\tTeam\nRow: Ann\t5\t1\t40\tRepublic\n" +
           Rules(replies.at("Rhodonite").server) +
           "Table: TeamTable\tTeams\nColumns: Name\tScore\nRow: CIS\t1\nRow: Republic\t2\n"},
      // The team keys are no rules.
      {"Idocrase",
       "Plugin: Tribes: Vengeance\nStatus: 1/16 players on TV\nState: 1 (up, 1 users)\nName: TV\n"
       "Map: Glacier\nPlayers: 1/16\n"
       "Table: UsersTable\tPlayers\nColumns: Name\tPing\tScore\tTeam\nRow: Ann\t40\t3\tRed\n"
       "Table: TeamTable\tTeam\nColumns: Name\tScore\nRow: Red\t9\nRow: Blue\t7\n" +
           Rules({{"hostname", "TV"}, {"mapname", "Glacier"}, {"numplayers", "1"}, {"maxplayers", "16"},
                  {"hostport", "7777"}})},
      // By field name; the score is not shown, the teams are numbered.
      {"Obsidian",
       "Plugin: America's Army 2\nStatus: 1/24 players on AA2\nState: 1 (up, 1 users)\nName: AA2\n"
       "Map: \nPlayers: 1/24\n"
       "Table: UsersTable\tPlayers\nColumns: Name\tEnemy\tLeader\tGloal\tKIA\tROE\tHonor\tPing\n"
       "Row: Ann\t\t\t1\t2\t\t80\t50\n" +
           Rules(replies.at("Obsidian").server) +
           "Table: TeamTable\tTeam\nColumns: Team\tScore\nRow: Team 1\t10\nRow: Team 2\t20\n"},
      // The team pairs are read and dropped.
      {"Scolecite",
       "Plugin: Battlefield Vietnam\nStatus: 1/32 players on Hue\nState: 1 (up, 1 users)\nName: Hue\n"
       "Map: \nPlayers: 1/32\n"
       "Table: UsersTable\tPlayers\nColumns: Name\tScore\tDeaths\tPing\tTeam\tKills\nRow: Ann\t4\t1\t70\t1\t2\n" +
           Rules(replies.at("Scolecite").server)},
      {"Tourmaline",
       "Plugin: Neverwinter Nights\nStatus: 1/8 players on Neverwinter\nState: 1 (up, 1 users)\n"
       "Name: Neverwinter\nMap: Docks\nPlayers: 1/8\n"
       "Table: UsersTable\tPlayers\nColumns: Name\tType\tCharacter\tLevel\nRow: Ann\tPC\tAribeth\t12\n" +
           Rules(replies.at("Tourmaline").server)},
  };
  // Each server sits behind a unique_ptr, so its object never moves while the vector grows. All of
  // them stay alive until the test ends, after every probe has finished.
  std::vector<std::unique_ptr<ScriptedUdpPeer>> servers;
  std::vector<std::future<ProgramResult>> runs;
  for (const auto& [plugin, reply] : replies) {
    // Every plug-in gets its own scripted server, which answers with that game's one-datagram
    // reply.
    servers.push_back(std::make_unique<ScriptedUdpPeer>(ScriptedUdpPeer::Always({reply.Reply()})));
    // std::launch::async puts each probe on a thread of its own. The probes overlap, so the test
    // waits about as long as the slowest probe rather than the sum of all of them.
    runs.push_back(std::async(std::launch::async, Probe, plugin, servers.back()->Port()));
  }
  // i indexes runs and servers in step with the map walk. This only works because this loop visits
  // the same map in the same order as the loop that filled them.
  std::size_t i = 0;
  for (const auto& [plugin, reply] : replies) {
    SCOPED_TRACE(plugin);
    // get() blocks until this plug-in's rvprobe has exited.
    const ProgramResult run = runs[i].get();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, expected.at(plugin));
    // Waits up to five seconds for at least one request. ASSERT ends the test on failure, so
    // front() is never called on an empty list.
    ASSERT_TRUE(servers[i]->WaitForRequests(1, std::chrono::seconds(5)));
    // Ulexite's request is built from kId3, and the rest from the default id.
    EXPECT_EQ(servers[i]->Requests().front(), Script::Request(reply.id));
    ++i;
  }
}

// The fixture provides Join, Answer, record, WaitForArgsRecord and RecordArgsProgram as used
// below.
class GameSpy2Join : public ProbeJoinTest {};

TEST_F(GameSpy2Join, EachPluginBuildsItsGamesCommandLine) {
  // The replies serve only as the server's answer. The game port in each expected argv is the
  // reply's hostport, for example Ulexite's 16567 becoming "+port 16567".
  const auto replies = GameReplies();
  // Every plug-in is offered all parameters; only those it declared count.
  const std::vector<std::string> all = {"--join-param", "1=Big Bob", "--join-param", "2=pw",
                                        "--join-param", "3=a.cfg"};
  // argv is the expected command line without the program itself. Ulexite gets "Big Bob" but shows
  // no name, so an offered value the plug-in did not declare is dropped.
  const struct {
    std::string plugin;
    std::vector<std::string> options;
    std::vector<std::string> argv;
  } cases[] = {
      {"Ulexite", all, {"+restart", "1", "+password", "pw", "+joinServer", "127.0.0.1", "+port", "16567"}},
      {"Howlite",
       {"--join-param", "1=Big Bob", "--join-param", "2=pw", "--join-param", "501=bob@example.org"},
       {"-name", "Big Bob", "-ppass", "pw", "-email", "bob@example.org", "+connect", "127.0.0.1:3659"}},
      // No e-mail address, no option.
      {"Rhodonite", all, {"-name", "Big Bob", "-ppass", "pw", "+connect", "127.0.0.1:3659"}},
      {"Idocrase", all, {"+password", "pw", "+connect", "127.0.0.1:7777"}},
      {"Obsidian",
       {"--join-param", "1=Bob", "--join-param", "2=pw", "--join-custom", "Mutator=X"},
       {"127.0.0.1:1716/?Name=Bob?Password=pw?Mutator=X"}},
      {"Obsidian", {}, {"127.0.0.1:1716"}},
      {"Scolecite",
       all,
       {"+restart", "1", "+isInternet", "1", "+playerName", "Big Bob", "+password", "pw", "+joinServer",
        "127.0.0.1:15567"}},
      {"Tourmaline", all, {"+password", "pw", "+connect", "127.0.0.1:5122"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    // Deletes the record first, so a file left by the previous case cannot satisfy the wait below.
    fs::remove(record);
    // The server lives only for this case and goes away at the end of the iteration.
    ScriptedUdpPeer server(ScriptedUdpPeer::Always({replies.at(c.plugin).Reply()}));
    const ProgramResult run = Join(c.plugin, server.Port(), c.options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The join must report success, and stdout and stderr are printed if it does not.
    EXPECT_EQ(Answer(run), "Join: 1\n") << run.out << run.err;
    ArgsRecord started;
    ASSERT_TRUE(WaitForArgsRecord(record, started));
    // Checked before begin() + 1 below, which would be undefined on an empty argv.
    ASSERT_FALSE(started.argv.empty());
    EXPECT_EQ(std::vector<std::string>(started.argv.begin() + 1, started.argv.end()), c.argv);
  }
}

TEST_F(GameSpy2Join, NoJoinBeforeTheServerReportedItsGamePort) {
  Script noHostPort;
  // The reply carries a hostname but no hostport, so the plug-in cannot learn the game port.
  noHostPort.server = {{"hostname", "Box"}};
  noHostPort.playerFields = {"player_"};
  ScriptedUdpPeer answered(ScriptedUdpPeer::Always({noHostPort.Reply()}));
  const struct {
    std::string plugin;
    std::uint16_t port;
  } cases[] = {{"Ulexite", ScriptedUdpPeer::UnusedPort()},
               {"Tourmaline", answered.Port()},
               {"Obsidian", answered.Port()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plugin);
    // A password is offered so that the refusal cannot come from a missing parameter.
    const ProgramResult run = Join(c.plugin, c.port, {"--join-param", "2=pw"}, RecordArgsProgram(), "1");
    EXPECT_EQ(Answer(run), "Join: 0\n") << run.out;
    EXPECT_NE(run.err.find("[Ravensight Error: Join] You must update this server's data before a join can occur\n"),
              std::string::npos)
        << run.err;
  }
  // No case may have started the client, so the record file must not exist.
  EXPECT_FALSE(fs::exists(record));
}

}  // namespace peer_GameSpy2Plugins
