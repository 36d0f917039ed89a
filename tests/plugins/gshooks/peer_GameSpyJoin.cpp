// Joining with the GameSpy-1 plug-ins end to end: rvprobe loads the built
// plug-in into the real host, queries the scripted GameSpy-1 server and
// joins it through the host; the fake game client records its argv and
// folder. The game port is the reply's "hostport" rule, not the query port.
#include "peers/GameSpy1Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/ArgsRecord.h"
#include "support/ProbeJoinTest.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_GameSpyJoin {

namespace fs = std::filesystem;

namespace {

using Rules = std::vector<std::pair<std::string, std::string>>;

// Turns the pairs into a GameSpy-1 rules body, for example {{"hostport", "7777"}} becoming
// "\hostport\7777".
std::string Body(const Rules& rules) {
  std::string body;
  for (const auto& [key, value] : rules) body += "\\" + key + "\\" + value;
  return body;
}

class GameSpyJoinThroughProbe : public ProbeJoinTest {
 protected:
  // A silent server when rules is empty.
  static ProgramResult Join(const std::string& plugin, const Rules& rules, const std::vector<std::string>& options) {
    // The server is local to this call, so it exists only while ProbeJoinTest::Join runs. With
    // empty rules it stays silent, which lets a test cover "never answered".
    ScriptedUdpPeer server(rules.empty() ? ScriptedUdpPeer::Silent()
                                         : ScriptedUdpPeer::Always(GameSpy1Script::Reply({Body(rules)}, 3)));
    // Qualified on purpose: this class's own Join hides the base overload, and an unqualified call
    // would not reach it.
    return ProbeJoinTest::Join(plugin, server.Port(), options, RecordArgsProgram(), "1");
  }
};

// hostport 7777 is the game port in every expected argv. Calcite's "+gn" takes the hostname, and
// gamename "fluorite" selects Fluorite's first resource list.
const Rules kServer = {{"hostname", "My Server"}, {"hostport", "7777"}, {"gamename", "fluorite"}};

}  // namespace

TEST_F(GameSpyJoinThroughProbe, EachJoinFormStartsTheClient) {
  struct Case {
    std::string what;
    std::string plugin;
    std::vector<std::string> options;
    std::vector<std::string> argv;  // after the program
  };
  // Xenotime maps the boolean parameter 501 to cl_playtintro, TRUE to 1 and FALSE to 0. Garnet
  // takes the name but drops the password. Fluorite appends the custom "-windowed" after its gsa
  // keys.
  const std::vector<Case> cases = {
      {"template, nothing declared", "Jadeite", {}, {"+connect", "127.0.0.1:7777"}},
      {"player name only; a password set is not taken",
       "Garnet",
       {"--join-param", "1=Big Bob", "--join-param", "2=pw"},
       {"+NetPlayerName", "Big Bob", "+connect", "127.0.0.1:7777"}},
      {"own separator", "Enstatite", {}, {"+connect", "127.0.0.1", "+port", "7777"}},
      {"own separator", "Lepidolite", {}, {"+connect", "127.0.0.1", "+gameport", "7777"}},
      {"Show Intro off",
       "Xenotime",
       {"--join-param", "1=Ann", "--join-param", "501=FALSE"},
       {"+set", "name", "Ann", "+set", "cl_playtintro", "0", "+connect", "127.0.0.1:7777"}},
      {"Show Intro on", "Xenotime", {"--join-param", "501=TRUE"},
       {"+set", "cl_playtintro", "1", "+connect", "127.0.0.1:7777"}},
      {"Show Intro on, with name and password",
       "Beryl",
       {"--join-param", "1=Ann", "--join-param", "2=pw", "--join-param", "501=TRUE"},
       {"+set", "name", "Ann", "+password", "pw", "+set", "cl_playtintro", "1", "+connect", "127.0.0.1:7777"}},
      {"prefix from the server's name",
       "Calcite",
       {"--join-param", "1=Ann", "--join-param", "2=pw"},
       {"+gn", "My Server", "-pn", "Ann", "-password", "pw", "-ip", "127.0.0.1", "-hostport", "7777"}},
      {"URL", "Rutile", {"--join-param", "1=Ann", "--join-param", "2=pw", "--join-custom", "Mutator=X"},
       {"127.0.0.1:7777/?Name=Ann?Password=pw?Mutator=X"}},
      {"URL without separator", "Rune", {"--join-param", "1=Ann"}, {"127.0.0.1:7777?Name=Ann"}},
      {"URL, nothing set", "Natrolite", {}, {"127.0.0.1:7777"}},
      {"own join",
       "Fluorite",
       {"--join-param", "1=Ann", "--join-param", "2=pw", "--join-custom", "-windowed"},
       {"-rez", "FLUORITE.REZ", "-rez", "SOUNDS.REZ", "-rez", "FLUORITEL.REZ", "-rez", "FLUORITEDLL.REZ", "-rez",
        "MULTI.REZ", "-rez", "fluoritep.rez", "-rez", "fluoritep1.rez", "+gsa", "1", "+gsa_ip", "127.0.0.1",
        "+gsa_port", "7777", "+gsa_pw", "pw", "+gsa_name", "Ann", "-windowed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + ": " + c.what);
    ProgramResult run = Join(c.plugin, kServer, c.options);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Answer(run), "Join: 1\n") << run.out;
    // stderr must be empty: a successful join prints no error at all.
    EXPECT_EQ(run.err, "");
    ArgsRecord r;
    ASSERT_TRUE(WaitForArgsRecord(record, r));
    // The whole argv is compared, so the program name comes first.
    std::vector<std::string> expected = {"rvtest_record_args"};
    expected.insert(expected.end(), c.argv.begin(), c.argv.end());
    EXPECT_EQ(r.argv, expected);
    // The client must be started in the folder that holds it, compared as canonical paths so that
    // relative or linked forms still match.
    EXPECT_EQ(fs::path(r.cwd), fs::canonical(fs::path(RecordArgsProgram()).parent_path()));
  }
}

TEST_F(GameSpyJoinThroughProbe, FluoritesOtherGameTakesItsOwnResources) {
  Rules rules = kServer;
  // back() is gamename, kServer's last pair. "fluoriteph" selects the other resource list, two of
  // whose names start with a backslash. With no options given, there are no gsa_pw or gsa_name
  // keys.
  rules.back().second = "fluoriteph";
  ProgramResult run = Join("Fluorite", rules, {});
  EXPECT_EQ(Answer(run), "Join: 1\n") << run.out;
  ArgsRecord r;
  ASSERT_TRUE(WaitForArgsRecord(record, r));
  EXPECT_EQ(r.argv, (std::vector<std::string>{"rvtest_record_args", "-rez", "\\FLUORITE.REZ", "-rez", "\\SOUNDS.REZ",
                                              "-rez", "MULTI.REZ", "-rez", "FLUORITEDLL.REZ", "-rez", "FLUORITEL.REZ",
                                              "-rez", "FLUORITEP.REZ", "-rez", "FLUORITEP1.REZ", "-rez",
                                              "FLUORITEX.REZ", "+gsa", "1", "+gsa_ip", "127.0.0.1", "+gsa_port",
                                              "7777"}));
}

TEST_F(GameSpyJoinThroughProbe, RefusedJoinsStartNothingAndSaySo) {
  // The refusal used when the server never answered or lacks the data that plug-in needs.
  const std::string update =
      "[Ravensight Error: Join] You must update this server's data before a join can occur\n";
  const std::string badPort =
      "[Ravensight Error: Join] The server's \"hostport\" rule is not a port from 1 to 65535. The join was not "
      "started.\n";
  struct Case {
    std::string what;
    std::string plugin;
    Rules rules;
    std::string message;
    std::string answer;
  };
  // 70000 is outside 1 to 65535. A hostport with trailing text is refused rather than cut short.
  // Calcite needs a hostname. "FLUORITE" fails, so the game-name match is case-sensitive.
  const std::vector<Case> cases = {
      {"never answered", "Unreal", {}, update, "Join: 0\n"},
      {"never answered", "Bornite", {}, update, "Join: 0\n"},
      {"never answered", "Fluorite", {}, update, "Join: 0\n"},
      {"no hostport rule", "Diopside", {{"hostname", "A"}}, update, "Join: 0\n"},
      {"no hostport rule", "Beryl", {{"hostname", "A"}}, update, "Join: 0\n"},
      {"a hostport that is no port", "Beryl", {{"hostport", "70000"}}, badPort, "Join: 0\n"},
      {"a hostport with more text", "Garnet", {{"hostport", "7777 +exec evil.cfg"}}, badPort, "Join: 0\n"},
      {"a hostport with more text", "Topaz", {{"hostport", "7777?Mutator=Evil"}}, badPort, "Join: 0\n"},
      {"a hostport with more text", "Fluorite", {{"hostport", "7777 -rez x"}, {"gamename", "fluorite"}}, badPort,
       "Join: 0\n"},
      {"no name yet", "Calcite", {{"hostport", "7777"}}, update, "Join: 0\n"},
      {"a name with quotes", "Calcite", {{"hostname", "A\" -evil \"B"}, {"hostport", "7777"}},
       "[Ravensight Error: Join] The server's \"hostname\" rule holds quotes, ';' or control characters. The join "
       "was not started.\n",
       "Join: 0\n"},
      {"a game name in capitals", "Fluorite", {{"hostport", "7777"}, {"gamename", "FLUORITE"}},
       "[Ravensight Error: Join] The server did not have a recognized game name. Could not complete join.\n",
       "Join: 0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin + ": " + c.what);
    ProgramResult run = Join(c.plugin, c.rules, {});
    EXPECT_EQ(Answer(run), c.answer) << run.out;
    EXPECT_EQ(run.err, c.message);
    ArgsRecord r;
    // Waits a full second and expects no record, meaning no client was started.
    EXPECT_FALSE(WaitForArgsRecord(record, r, std::chrono::seconds(1)));
  }
}

}  // namespace peer_GameSpyJoin
