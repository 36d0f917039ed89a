// Joining with the Quake-engine plug-ins end to end: rvprobe loads the built
// plug-in into the real host, queries a server on 127.0.0.1 and joins it
// through the host; the fake game client records its argv and folder.
#include "peers/QuakeScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/ArgsRecord.h"
#include "support/Quake3Server.h"
#include "support/RequirePeer.h"
#include "support/ProbeJoinTest.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Dialect = QuakeScript::Dialect;

namespace {

// The error the join prints for a game-folder plug-in when the server has not answered, so the
// folder is still unknown.
const std::string kUpdateFirst =
    "[Ravensight Error: Join] You must update this server's data before a join can occur\n";

// Join, Answer, record, temp and RecordArgsProgram come from ProbeJoinTest and drive rvprobe and
// the recording client.
class QuakeJoin : public ProbeJoinTest {};

}  // namespace

TEST_F(QuakeJoin, EachJoinFormStartsTheClient) {
  struct Case {
    std::string plugin;
    Dialect dialect;
    QuakeScript::Rules rules;
    std::vector<std::string> options;
    std::vector<std::string> argv;  // after the program, before the target
    bool connectLast;
  };
  const std::vector<Case> cases = {
      {"Galena",
       Dialect::Quake2,
       {{"hostname", "Q2"}, {"gamedir", "ctf"}},
       {"--join-param", "1=Big Bob", "--join-param", "3=a.cfg"},
       {"+set", "game", "ctf", "+exec", "a.cfg", "+name", "Big Bob"},
       true},
      // An answer without the game folder: no prefix, and the join goes ahead.
      {"Galena", Dialect::Quake2, {{"hostname", "Q2"}, {"maxspectators", "4"}}, {"--join-param", "2=pw"},
       {"+password", "pw"}, true},
      {"Kyanite", Dialect::Quake3, {{"sv_hostname", "A"}, {"gamename", "baseq3"}}, {}, {}, true},
      {"Kyanite", Dialect::Quake3, {{"sv_hostname", "A"}, {"gamename", "osp"}}, {}, {"+set", "game", "osp"}, true},
      {"Jasper", Dialect::Quake3, {{"sv_hostname", "EF"}, {"gamename", "baseEF"}}, {}, {"+set", "game", "baseEF"},
       true},
      {"Epidote",
       Dialect::Quake3,
       {{"sv_hostname", "E"}, {"gamename", "ignored"}},
       {"--join-param", "1=Ann", "--join-custom", "+set cg_fov 100"},
       {"+name", "Ann", "+set", "cg_fov", "100"},
       true},
      // Only the configuration file is declared; a name set for it is not taken.
      {"Nephrite",
       Dialect::QuakeWorld,
       {{"hostname", "QW"}},
       {"--join-param", "1=Ann", "--join-param", "3=qw.cfg"},
       {"+exec", "qw.cfg"},
       true},
      // Its own form: the target first, then the user's text; no parameters.
      {"Lazulite",
       Dialect::Quake3,
       {{"sv_hostname", "JK"}},
       {"--join-param", "1=Ann", "--join-custom", "+set fs_game x  "},
       {"+set", "fs_game", "x"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    // The peer answers every query with one reply built from the case's rules and no players.
    ScriptedUdpPeer server(QuakeScript::Answer(c.dialect, {QuakeScript::Reply(c.dialect, c.rules, {})}));
    ProgramResult run = Join(c.plugin, server.Port(), c.options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The join must report success in the "Join:" line and write nothing to stderr.
    EXPECT_EQ(Answer(run), "Join: 1\n") << run.out;
    EXPECT_EQ(run.err, "");
    ArgsRecord r;
    ASSERT_TRUE(WaitForArgsRecord(record, r));
    std::vector<std::string> expected = {"rvtest_record_args"};
    const std::vector<std::string> target = {"+connect", "127.0.0.1:" + std::to_string(server.Port())};
    // The expected argv is built from the program name, the target and the case's arguments in the
    // order chosen by connectLast.
    if (!c.connectLast) expected.insert(expected.end(), target.begin(), target.end());
    expected.insert(expected.end(), c.argv.begin(), c.argv.end());
    if (c.connectLast) expected.insert(expected.end(), target.begin(), target.end());
    EXPECT_EQ(r.argv, expected);
    // The client must start in its own program's folder; both sides are canonical paths, so
    // symbolic links do not make them differ.
    EXPECT_EQ(fs::path(r.cwd), fs::canonical(fs::path(RecordArgsProgram()).parent_path()));
  }
}

TEST_F(QuakeJoin, RefusedJoinsStartNothingAndSaySo) {
  struct Case {
    std::string what;
    std::string plugin;
    bool silent;
    QuakeScript::Rules rules;
    std::string client;
    std::string message;
  };
  // A gamename that is not a plain folder name refuses the join with this one message, whichever
  // plug-in reads it.
  const std::string badFolder =
      "[Ravensight Error: Join] The server's \"gamename\" rule is not a plain folder name (letters, digits, '_', "
      "'-' and '.'). The join was not started.\n";
  // Each case must report "Join: 0", print its exact message and start no client.
  const std::vector<Case> cases = {
      {"a game-folder plug-in before the server answered", "Kyanite", true, {}, RecordArgsProgram(), kUpdateFirst},
      {"a game folder with quotes", "Kyanite", false, {{"gamename", "osp\" +rcon_password \"x"}}, RecordArgsProgram(),
       badFolder},
      {"a game folder that is a path", "Jasper", false, {{"gamename", "../../tmp"}}, RecordArgsProgram(), badFolder},
      {"a game folder with a command separator", "Jasper", false, {{"gamename", "x;quit"}}, RecordArgsProgram(),
       badFolder},
      {"no such client", "Epidote", false, {{"sv_hostname", "E"}}, (temp / "no-client").string(),
       "[Error] Unable to open specified application.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the first case uses a silent server, so the plug-in never learns the game folder.
    ScriptedUdpPeer server(c.silent ? ScriptedUdpPeer::Silent()
                                    : QuakeScript::Answer(Dialect::Quake3, {QuakeScript::Reply(Dialect::Quake3,
                                                                                               c.rules, {})}));
    // The silent case waits one second instead of ten, because no answer will come.
    ProgramResult run = Join(c.plugin, server.Port(), {}, c.client, c.silent ? "1" : "10");
    EXPECT_EQ(Answer(run), "Join: 0\n") << run.out;
    EXPECT_EQ(run.err, c.message);
    ArgsRecord r;
    // Waits one second for a record of the client's arguments and requires that none appears.
    EXPECT_FALSE(WaitForArgsRecord(record, r, std::chrono::seconds(1)));
  }
}

TEST_F(QuakeJoin, KyaniteJoinsTheRealQuake3Server) {
  // Skips the test when the real engine server program is not available.
  RV_REQUIRE_PEER(Quake3Server::Missing());
  Quake3Server::Options options;
  options.hostName = "Ravensight Join";
  Quake3Server server(options);
  ASSERT_TRUE(server.Started()) << "could not start " << Quake3Server::kProgram;
  ASSERT_TRUE(server.WaitUntilAnswering(std::chrono::seconds(120))) << server.LogTail();

  ProgramResult run = Join("Kyanite", server.Port(), {"--join-param", "1=Ann"});
  EXPECT_EQ(run.exitCode, 0) << run.err << server.LogTail();
  EXPECT_EQ(Answer(run), "Join: 1\n") << run.out;
  ArgsRecord r;
  ASSERT_TRUE(WaitForArgsRecord(record, r));
  // The server's game is OpenArena's own folder, not the base game of the plug-in.
  EXPECT_EQ(r.argv, (std::vector<std::string>{"rvtest_record_args", "+set", "game", "baseoa", "+name", "Ann",
                                              "+connect", "127.0.0.1:" + std::to_string(server.Port())}));
}
