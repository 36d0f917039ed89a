// The join template and launcher: the command line each set of hooks gives,
// the checks on text from the server, and the start of the game client
// (the fake client records its argv and working folder) with every failure
// told to the user and no lock held while it is.
#include "RVFramework/JoinChecks.h"
#include "RVFramework/JoinParameters.h"
#include "RVFramework/JoinTemplate.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "support/ArgsRecord.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "support/TempDir.h"

#include "win/prompter.h"
#include "win/shell.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bundles fake server data and settings behind one plug-in server entry, so each join hook and
// check reads through `entry`. The port set here is why every expected command line ends in
// ":27960".
struct Server {
  FakeServerData data;
  FakeServerSettings settings;
  RVPluginServerStruct entry{RVHandle{}, L"Servers\\1\\x"};
  Server() {
    entry.data = &data;
    entry.settings = &settings;
    settings.port = 27960;
  }
  // Declares the parameters and sets their values.
  void Params(const std::map<int, std::wstring>& values) {
    // The write lock is held across every declare and set. TearDown and the lock-counting prompter
    // expect no lock to be left held.
    settings.WriteLock();
    for (const auto& [id, value] : values) {
      // Ids 1 to 3 are the built-in parameters that DeclareJoinParameter accepts. Any other id is
      // added as a plain text option with empty defaults, so a test can still give it a value.
      if (id <= 3)
        DeclareJoinParameter(&settings, id, false);
      else
        settings.AddJoinParamWithDefault(id, L"Option", L"", L"", false, JOIN_PARAM_TYPE_TEXT);
      // An empty value is stored like any other. The builder then leaves that parameter out (see
      // the "empty and undeclared" case).
      settings.SetJoinParamValue(id, value);
    }
    settings.WriteUnlock();
  }
};

// Answers the scripted way and notes, for each box, the locks then held.
class LockCheckingPrompter : public win::ScriptedPrompter {
 public:
  explicit LockCheckingPrompter(Server& server) : m_server(server) {}
  // Before answering, it records the read locks on the settings plus the reads on the data. Tests
  // expect 0 each time, meaning no box is ever shown while the server's state is locked.
  int MessageBox(win::HWND owner, const std::wstring& text, const std::wstring& caption, win::UINT type) override {
    locksHeld.push_back(m_server.settings.ReadLocksHeld() + m_server.data.ReadsHeld());
    return ScriptedPrompter::MessageBox(owner, text, caption, type);
  }
  std::vector<int> locksHeld;

 private:
  Server& m_server;
};

class JoinTest : public testing::Test {
 protected:
  // The prompter is installed globally, so every box any join code shows lands here. RVTEST_RECORD
  // points the fake client at a file in the temp folder, and a missing file afterwards proves no
  // client was started.
  void SetUp() override {
    prompter = std::make_shared<LockCheckingPrompter>(server);
    win::SetPrompter(prompter);
    ASSERT_TRUE(temp.Ok());
    record = temp / "record";
    setenv("RVTEST_RECORD", record.c_str(), 1);
  }
  // Runs after every fixture test. It undoes the global prompter and environment, then checks that
  // no lock or read was left held by a failed path.
  void TearDown() override {
    unsetenv("RVTEST_RECORD");
    win::SetPrompter(nullptr);
    EXPECT_EQ(server.settings.ReadLocksHeld(), 0);
    EXPECT_EQ(server.data.ReadsHeld(), 0);
  }
  // Each box is rendered as "[caption] text", e.g. "[Error] Unable to open specified
  // application.", so one string comparison checks both parts.
  std::vector<std::wstring> Boxes() const {
    std::vector<std::wstring> boxes;
    for (const auto& asked : prompter->Questions()) boxes.push_back(L"[" + asked.caption + L"] " + asked.text);
    return boxes;
  }

  Server server;
  std::shared_ptr<LockCheckingPrompter> prompter;
  TempDir temp;
  fs::path record;
};

// Hooks with the texts a test gives, and refusals on demand.
class TestTemplate : public JoinTemplate {
 public:
  // Each field feeds the matching hook below, so a test can replace any single piece of the line
  // or empty it.
  std::wstring prefix, name = L"+name ", password = L"+password ", exec = L"+exec ", options, separator = L":",
                       connect = L"+connect ";
  bool portOk = true, prefixOk = true, addressOk = true;
  // It is mutable because the hooks are const overrides but still need to log lock counts.
  mutable std::vector<int> locksInHooks;
  Server* server = nullptr;

  // The base port lookup runs first. The refusal only happens when it succeeded and portOk is
  // false, so a refused port shows one box.
  bool GetJoinPort(RVPluginServerStruct* entry, std::wstring& port) const override {
    Note();
    return JoinTemplate::GetJoinPort(entry, port) && (portOk || RefuseJoin(L"no port"));
  }
  bool GetJoinPrefix(RVPluginServerStruct*, std::wstring& out) const override {
    Note();
    out = prefix;
    return prefixOk || RefuseJoin(L"no prefix");
  }
  std::wstring GetNamePrefix() const override { return name; }
  std::wstring GetPasswordPrefix() const override { return password; }
  std::wstring GetExecPrefix() const override { return exec; }
  void AppendJoinOptions(IRVServerSettings*, std::wstring& out) const override { out += options; }
  bool FormatJoinAddress(const std::wstring& address, const std::wstring& port, std::wstring& target) const override {
    target = address + separator + port;
    return addressOk;
  }
  std::wstring GetConnectPrefix() const override { return connect; }

 private:
  // It records only when a test has set `server`, so templates built without one skip the lock
  // bookkeeping.
  void Note() const {
    if (server) locksInHooks.push_back(server->settings.ReadLocksHeld() + server->data.ReadsHeld());
  }
};

}  // namespace

TEST_F(JoinTest, CommandLinesOfTheTemplate) {
  struct Case {
    const char* what;
    std::map<int, std::wstring> params;
    std::wstring custom;
    std::wstring expected;
    std::vector<std::wstring> argv;
  };
  const std::vector<Case> cases = {
      {"nothing but the target", {}, L"", L"+connect 127.0.0.1:27960", {L"+connect", L"127.0.0.1:27960"}},
      {"configuration file, then name, then password",
       {{1, L"Bob"}, {2, L"pw"}, {3, L"my.cfg"}},
       L"",
       L"+exec \"my.cfg\" +name \"Bob\" +password \"pw\" +connect 127.0.0.1:27960",
       {L"+exec", L"my.cfg", L"+name", L"Bob", L"+password", L"pw", L"+connect", L"127.0.0.1:27960"}},
      {"empty and undeclared parameters add nothing", {{1, L""}, {3, L"a.cfg"}}, L"",
       L"+exec \"a.cfg\" +connect 127.0.0.1:27960", {L"+exec", L"a.cfg", L"+connect", L"127.0.0.1:27960"}},
      {"the user's text comes before the connect switch", {{1, L"Bob"}}, L"+set fs_game x",
       L"+name \"Bob\" +set fs_game x +connect 127.0.0.1:27960",
       {L"+name", L"Bob", L"+set", L"fs_game", L"x", L"+connect", L"127.0.0.1:27960"}},
      {"only the first placeholder takes the target, and no connect switch", {}, L"+set a 1 <address> <address>",
       L"+set a 1 127.0.0.1:27960 <address>", {L"+set", L"a", L"1", L"127.0.0.1:27960", L"<address>"}},
      {"a quote and backslashes in a value reach the client as typed", {{1, L"Bo\"b \\x\\"}}, L"",
       L"+name \"Bo\\\"b \\x\\\\\" +connect 127.0.0.1:27960",
       {L"+name", L"Bo\"b \\x\\", L"+connect", L"127.0.0.1:27960"}},
      {"a value cannot add arguments of its own", {{1, L"x\" +rcon_password \"y"}}, L"",
       L"+name \"x\\\" +rcon_password \\\"y\" +connect 127.0.0.1:27960",
       {L"+name", L"x\" +rcon_password \"y", L"+connect", L"127.0.0.1:27960"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Server per case keeps parameters declared by one case out of the next.
    Server s;
    s.Params(c.params);
    s.settings.joinCustomParams = c.custom;
    std::wstring line;
    ASSERT_TRUE(JoinTemplate().BuildJoinCommandLine(&s.entry, line));
    EXPECT_EQ(win::WideToUtf8(line), win::WideToUtf8(c.expected));
    // Splitting the line back into arguments proves the quoting holds. For example, the injected
    // "+rcon_password" stays inside the single name argument.
    EXPECT_EQ(win::SplitCommandLine(line), c.argv);
    EXPECT_EQ(s.settings.ReadLocksHeld(), 0);
  }
}

TEST_F(JoinTest, HooksSetEveryPiece) {
  TestTemplate join;
  join.prefix = L"+restart 1";
  join.name = L"";
  join.password = L"-pwd=";
  join.exec = L"";
  join.options = L"-console";
  join.separator = L" +port ";
  join.connect = L"+joinServer ";
  server.Params({{1, L"Bob"}, {2, L"secret"}, {3, L"x.cfg"}});
  std::wstring line;
  // An empty name or exec switch leaves just the quoted value, as "x.cfg" and "Bob" show. The
  // prefix comes first and the options come just before the connect switch.
  ASSERT_TRUE(join.BuildJoinCommandLine(&server.entry, line));
  // A parameter without a switch is its quoted value alone.
  EXPECT_EQ(line, L"+restart 1 \"x.cfg\" \"Bob\" -pwd=\"secret\" -console +joinServer 127.0.0.1 +port 27960");
  EXPECT_EQ(win::SplitCommandLine(line),
            (std::vector<std::wstring>{L"+restart", L"1", L"x.cfg", L"Bob", L"-pwd=secret", L"-console",
                                       L"+joinServer", L"127.0.0.1", L"+port", L"27960"}));
}

TEST_F(JoinTest, ARefusingHookStopsTheJoinAndStartsNothing) {
  server.settings.joinApp = win::Utf8ToWide(RecordArgsProgram());
  // Iteration 0 refuses the port, 1 the prefix and 2 the address. Each iteration calls both
  // BuildJoinCommandLine and JoinServer, so each refusal runs twice.
  for (int refusing = 0; refusing < 3; ++refusing) {
    SCOPED_TRACE(refusing);
    TestTemplate join;
    join.server = &server;
    join.portOk = refusing != 0;
    join.prefixOk = refusing != 1;
    join.addressOk = refusing != 2;
    std::wstring line = L"unchanged";
    EXPECT_FALSE(join.BuildJoinCommandLine(&server.entry, line));
    EXPECT_EQ(JoinServer(&server.entry, join), 0);
    // The port and prefix hooks run with nothing locked, so they may ask the user.
    for (int held : join.locksInHooks) EXPECT_EQ(held, 0);
  }
  const std::wstring port = L"[Ravensight Error: Join] no port", prefix = L"[Ravensight Error: Join] no prefix";
  // There are two port boxes and two prefix boxes, one for each of the two calls, and none for the
  // address refusal, because FormatJoinAddress returns false without RefuseJoin.
  EXPECT_EQ(Boxes(), (std::vector<std::wstring>{port, port, prefix, prefix}));
  for (int held : prompter->locksHeld) EXPECT_EQ(held, 0);
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(JoinTest, JoinStartsTheClientInItsFolder) {
  const fs::path client = RecordArgsProgram();
  server.settings.joinApp = win::Utf8ToWide(client.string());
  server.settings.joinCustomParams = L"+set fs_game \"my mod\"";
  server.Params({{1, L"Big Bob"}});
  EXPECT_EQ(JoinServer(&server.entry, JoinTemplate()), 1);
  ArgsRecord r;
  ASSERT_TRUE(WaitForArgsRecord(record, r));
  // The client's working folder must be the folder holding the program, compared after
  // canonicalising since it may be reached through links.
  EXPECT_EQ(fs::path(r.cwd), fs::canonical(client.parent_path()));
  // argv[0] is the program's own name. "my mod", quoted in the custom text, arrives as one
  // argument.
  EXPECT_EQ(r.argv, (std::vector<std::string>{"rvtest_record_args", "+name", "Big Bob", "+set", "fs_game", "my mod",
                                              "+connect", "127.0.0.1:27960"}));
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(JoinTest, EveryFailureToStartIsReported) {
  // A copy of the client without execute permission.
  const fs::path noExec = temp / "client";
  fs::copy_file(RecordArgsProgram(), noExec);
  // With only owner read and write, the copy exists but cannot be executed, which isolates the
  // permission failure from a missing file.
  fs::permissions(noExec, fs::perms::owner_read | fs::perms::owner_write);
  struct Case {
    const char* what;
    std::wstring application;
  };
  const Case cases[] = {
      {"no application chosen", L""},
      {"no such file", win::Utf8ToWide((temp / "missing").string())},
      {"a folder that is a file", L"/etc/passwd/client"},
      {"not allowed to run", win::Utf8ToWide(noExec.string())},
  };
  // Every failure must give exactly one box with the same text, and it must be shown with no locks
  // held.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompter->Clear();
    prompter->locksHeld.clear();
    server.settings.joinApp = c.application;
    EXPECT_EQ(JoinServer(&server.entry, JoinTemplate()), 0);
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"[Error] Unable to open specified application."});
    EXPECT_EQ(prompter->locksHeld, std::vector<int>{0});
  }
  // A null entry is refused with 0 rather than dereferenced. Nothing in the whole test may have
  // reached the client.
  EXPECT_EQ(JoinServer(nullptr, JoinTemplate()), 0);
  EXPECT_FALSE(fs::exists(record));
}

TEST(JoinChecks, TextFromTheServer) {
  struct Case {
    std::wstring text;
    bool port, folder, name;
  };
  const Case cases[] = {
      {L"27960", true, true, true},
      {L"1", true, true, true},
      {L"65535", true, true, true},
      {L"0", false, true, true},
      {L"65536", false, true, true},
      {L"", false, false, true},
      {L" 27960", false, false, true},
      {L"27960;quit", false, false, false},
      {L"0x10", false, true, true},
      {L"baseq3", false, true, true},
      {L"my_mod-2.1", false, true, true},
      {L"..", false, false, true},
      {L".hidden", false, false, true},
      {L"-game", false, false, true},
      {L"a/b", false, false, true},
      {L"a\\b", false, false, true},
      {L"a b", false, false, true},
      {L"a+b", false, false, true},
      {L"my \"mod\"", false, false, false},
      {L"a\rb", false, false, false},
      {L"a\nb", false, false, false},
      {L"a\tb", false, false, false},
      {L"a\x85" L"b", false, false, false},
      {L"\u00c9cole", false, false, true},
      {std::wstring(64, L'a'), false, true, true},
      {std::wstring(65, L'a'), false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(win::WideToUtf8(c.text));
    EXPECT_EQ(IsJoinPort(c.text), c.port);
    EXPECT_EQ(IsPlainFolderName(c.text), c.folder);
    EXPECT_EQ(IsSafeServerName(c.text), c.name);
  }
  // Each value, quoted and split again, must give exactly one argument equal to it; this covers
  // the empty string, a trailing backslash and a backslash before a quote.
  for (const std::wstring value : {L"", L"plain", L"two words", L"q\"uote", L"end\\", L"\\\\share\\x", L"a\\\"b",
                                   L"\"\"", L"tab\there"})
    EXPECT_EQ(win::SplitCommandLine(QuoteJoinValue(value)), std::vector<std::wstring>{value})
        << win::WideToUtf8(value);
}

TEST(JoinChecks, ServerAddress) {
  for (const std::wstring address : {L"10.0.0.5", L"game.example.org", L"::1", L"[fe80::1%eth0]", L"h\u00f6st"})
    EXPECT_TRUE(IsJoinAddress(address)) << win::WideToUtf8(address);
  // The embedded NUL needs the explicit length, otherwise the string would stop at "a". The cases
  // also show that 256 characters fail while 255 pass (checked below).
  for (const std::wstring& address : std::vector<std::wstring>{L"", L"10.0.0.5 +exec evil.cfg", L"a\tb", L"a\"b", L"end\\", L"-host", L"+exec",
                                     std::wstring(L"a\0b", 3), L"a\nb", L"a\x85" L"b", L"a\u00a0b",
                                     std::wstring(256, L'a')})
    EXPECT_FALSE(IsJoinAddress(address)) << win::WideToUtf8(address);
  EXPECT_TRUE(IsJoinAddress(std::wstring(255, L'a')));
}

// An address from the store that would split into more arguments, or turn
// into a switch, stops every builder before anything starts.
TEST_F(JoinTest, AnAddressThatIsNoHostIsRefused) {
  server.settings.joinApp = win::Utf8ToWide(RecordArgsProgram());
  server.settings.address = L"10.0.0.5 +exec evil.cfg";
  std::wstring line = L"unchanged";
  // A refused build leaves the output untouched, so callers cannot pick up a half-built line.
  EXPECT_FALSE(JoinTemplate().BuildJoinCommandLine(&server.entry, line));
  EXPECT_EQ(line, L"unchanged");
  EXPECT_EQ(JoinServer(&server.entry, JoinTemplate()), 0);
  const std::wstring refused =
      L"[Ravensight Error: Join] The server address is not a host name or an IP address. The join was not started.";
  // There are two boxes: one from the direct build and one from JoinServer, which builds again
  // before starting anything.
  EXPECT_EQ(Boxes(), (std::vector<std::wstring>{refused, refused}));
  for (int held : prompter->locksHeld) EXPECT_EQ(held, 0);
  EXPECT_FALSE(fs::exists(record));
}

TEST_F(JoinTest, RulesFromTheLastReply) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::wstring, std::wstring>> rules;
    bool portOk;
    std::wstring port;
    bool folderOk;
    std::wstring folder;
    std::vector<std::wstring> boxes;
  };
  const std::wstring update = L"[Ravensight Error: Join] You must update this server's data before a join can occur";
  const std::wstring badPort =
      L"[Ravensight Error: Join] The server's \"hostport\" rule is not a port from 1 to 65535. The join was not "
      L"started.";
  const std::wstring badFolder =
      L"[Ravensight Error: Join] The server's \"gamedir\" rule is not a plain folder name (letters, digits, '_', "
      L"'-' and '.'). The join was not started.";
  // A port must exist and pass IsJoinPort; an empty or absent one asks for an update. An absent or
  // empty folder still succeeds with an empty result. The first matching row wins, names are
  // compared case-sensitively, and the folder output is cleared from "old" even on failure.
  const std::vector<Case> cases = {
      {"never answered", {}, false, L"", false, L"", {update, update}},
      {"neither rule", {{L"sv_cheats", L"0"}}, false, L"", true, L"", {update}},
      {"both rules, the first row counts",
       {{L"hostport", L"27961"}, {L"gamedir", L"ctf"}, {L"hostport", L"1"}, {L"gamedir", L"x"}},
       true, L"27961", true, L"ctf", {}},
      {"names match exactly", {{L"HostPort", L"27961"}, {L"GameDir", L"ctf"}}, false, L"", true, L"", {update}},
      {"empty values", {{L"hostport", L""}, {L"gamedir", L""}}, false, L"", true, L"", {update}},
      {"hostile values", {{L"hostport", L"27960 +quit"}, {L"gamedir", L"ctf\" +rcon \""}}, false, L"", false, L"",
       {badPort, badFolder}},
      {"a path as folder", {{L"hostport", L"27960"}, {L"gamedir", L"../../etc"}}, true, L"27960", false, L"",
       {badFolder}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prompter->Clear();
    FakeServerData data;
    // Rules are published only when the case has some. So "never answered" has no rules at all,
    // and there the folder lookup fails too, unlike "neither rule".
    if (!c.rules.empty()) data.PublishRules(c.rules);
    std::wstring port, folder = L"old";
    EXPECT_EQ(GetJoinPortFromRule(&data, L"hostport", port), c.portOk);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(GetGameFolderFromRule(&data, L"gamedir", folder), c.folderOk);
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(data.ReadsHeld(), 0);
  }
}

TEST(JoinParameters, TheThreeBuiltInParameters) {
  FakeServerSettings settings;
  settings.WriteLock();
  // The declaration order does not matter. A second declaration of the same id, and ids 0 or 4,
  // give RV_OUT_OF_RANGE without adding entries, which leaves three.
  EXPECT_EQ(DeclareJoinParameter(&settings, 3, false), RV_OK);
  EXPECT_EQ(DeclareJoinParameter(&settings, 1, true), RV_OK);
  EXPECT_EQ(DeclareJoinParameter(&settings, 2, false), RV_OK);
  EXPECT_EQ(DeclareJoinParameter(&settings, 2, false), RV_OUT_OF_RANGE);
  EXPECT_EQ(DeclareJoinParameter(&settings, 0, false), RV_OUT_OF_RANGE);
  EXPECT_EQ(DeclareJoinParameter(&settings, 4, false), RV_OUT_OF_RANGE);
  settings.WriteUnlock();
  ASSERT_EQ(settings.joinParams.size(), 3u);
  // The entries are looked up by parameter id. The `required` flag follows the argument given when
  // declaring, so name is required and config is not.
  const auto& name = settings.joinParams[1];
  EXPECT_EQ(name.name, L"Player Name");
  EXPECT_EQ(name.description, L"The name you want to play on the server as.");
  EXPECT_TRUE(name.required);
  EXPECT_EQ(name.type, JOIN_PARAM_TYPE_TEXT);
  const auto& password = settings.joinParams[2];
  EXPECT_EQ(password.name, L"Password");
  EXPECT_EQ(password.description, L"The password used to connect to the server");
  EXPECT_EQ(password.type, JOIN_PARAM_TYPE_PASSWORD);
  const auto& config = settings.joinParams[3];
  EXPECT_EQ(config.name, L"Config File");
  EXPECT_EQ(config.description, L"The config file to use with this session.");
  EXPECT_FALSE(config.required);
  EXPECT_EQ(config.type, JOIN_PARAM_TYPE_TEXT);
}
