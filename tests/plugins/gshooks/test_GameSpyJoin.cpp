// Join command lines of the GameSpy plug-ins on fake host objects: the
// template filled from the traits (game port from the "hostport" rule or the
// settings, the texts, the separator), the Unreal URL, and the refusals when
// the server's rules give no usable game port. A refusal is shown with no
// lock held and makes no command line.
#include "gshooks/GameSpyJoin.h"
#include "gshooks/UrlJoinBuilder.h"

#include "RVFramework/JoinParameters.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"

#include "win/prompter.h"
#include "win/shell.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_GameSpyJoin {

namespace {

using Rules = std::vector<std::pair<std::wstring, std::wstring>>;

struct Server {
  FakeServerData data;
  FakeServerSettings settings;
  RVPluginServerStruct entry{RVHandle{}, L"Servers\\1\\x"};
  Server(const Rules& rules, const std::map<int, std::wstring>& params, const std::wstring& custom) {
    entry.data = &data;
    entry.settings = &settings;
    settings.address = L"10.0.0.5";
    settings.port = 2302;
    settings.joinCustomParams = custom;
    if (!rules.empty()) data.PublishRules(rules);
    settings.WriteLock();
    for (const auto& [id, value] : params) {
      DeclareJoinParameter(&settings, id, false);
      settings.SetJoinParamValue(id, value);
    }
    settings.WriteUnlock();
  }
};

class LockCheckingPrompter : public win::ScriptedPrompter {
 public:
  explicit LockCheckingPrompter(Server& server) : m_server(server) {}
  int MessageBox(win::HWND owner, const std::wstring& text, const std::wstring& caption, win::UINT type) override {
    locksHeld += m_server.settings.ReadLocksHeld() + m_server.data.ReadsHeld();
    return ScriptedPrompter::MessageBox(owner, text, caption, type);
  }
  int locksHeld = 0;

 private:
  Server& m_server;
};

const Rules kHostPort = {{L"hostname", L"Box"}, {L"hostport", L"7777"}};

const gshooks::JoinTexts kPlus{.name = L"+name ", .password = L"+password ", .exec = L"+exec "};

struct JoinCase {
  const char* what;
  gshooks::PluginTraits traits;
  Rules rules;
  std::map<int, std::wstring> params;
  std::wstring custom;
  std::wstring expected;
};

}  // namespace

TEST(GameSpyJoin, CommandLines) {
  const std::vector<JoinCase> cases = {
      {"blank separator, nothing declared",
       {.texts = {.separator = L" ", .connect = L"-client "}}, kHostPort, {}, L"", L"-client 10.0.0.5 7777"},
      {"the first hostport row counts",
       {.texts = kPlus}, {{L"hostport", L"7777"}, {L"hostport", L"9999"}}, {}, L"", L"+connect 10.0.0.5:7777"},
      {"configured port, whatever the rules say",
       {.port = gshooks::JoinPort::Configured, .texts = kPlus}, kHostPort, {}, L"", L"+connect 10.0.0.5:2302"},
      {"fixed prefix, parameters in the order 3, 1, 2",
       {.texts = {.prefix = L"+restart 1 +isInternet 1", .name = L"+playerName ", .password = L"+password ",
                  .exec = L"+exec ", .connect = L"+joinServer "}},
       kHostPort, {{1, L"Bob"}, {2, L"pw"}, {3, L"my.cfg"}}, L"",
       L"+restart 1 +isInternet 1 +exec \"my.cfg\" +playerName \"Bob\" +password \"pw\" +joinServer 10.0.0.5:7777"},
      {"own separator; an empty password adds nothing",
       {.texts = {.name = L"+name ", .separator = L" +port "}}, kHostPort, {{1, L"Bob"}, {2, L""}}, L"",
       L"+name \"Bob\" +connect 10.0.0.5 +port 7777"},
      {"first <address> of the user's text takes the target, no connect switch",
       {.texts = kPlus}, kHostPort, {}, L"-x <address> <address>", L"-x 10.0.0.5:7777 <address>"},
      {"URL, nothing set: no separator",
       {.builder = gshooks::JoinBuilder::Url}, kHostPort, {}, L"", L"10.0.0.5:7777"},
      {"URL with name, password and user's text",
       {.builder = gshooks::JoinBuilder::Url}, kHostPort, {{1, L"Bob"}, {2, L"pw"}}, L"Mutator=X",
       L"10.0.0.5:7777/?Name=Bob?Password=pw?Mutator=X"},
      {"URL with only the user's text",
       {.builder = gshooks::JoinBuilder::Url}, kHostPort, {}, L"Mutator=X", L"10.0.0.5:7777/?Mutator=X"},
      {"URL without separator",
       {.builder = gshooks::JoinBuilder::Url, .urlSeparator = L""}, kHostPort, {{1, L"Bob"}}, L"",
       L"10.0.0.5:7777?Name=Bob"},
  };
  for (const JoinCase& c : cases) {
    SCOPED_TRACE(c.what);
    Server server(c.rules, c.params, c.custom);
    auto prompter = std::make_shared<LockCheckingPrompter>(server);
    win::SetPrompter(prompter);
    std::wstring commandLine;
    EXPECT_TRUE(gshooks::GameSpyJoin(c.traits).BuildJoinCommandLine(&server.entry, commandLine));
    EXPECT_EQ(commandLine, c.expected);
    EXPECT_TRUE(prompter->Questions().empty());
    EXPECT_EQ(server.settings.ReadLocksHeld(), 0);
    EXPECT_EQ(server.data.ReadsHeld(), 0);
  }
  win::SetPrompter(nullptr);
}

// Split as the client is started: a name or password with a blank or a
// quote stays inside the URL, the user's own text is split as typed, and an
// address that is no host stops the join.
TEST(GameSpyJoin, ValuesStayInsideTheirArgument) {
  const gshooks::PluginTraits url{.builder = gshooks::JoinBuilder::Url};
  const gshooks::PluginTraits template_{.texts = kPlus};
  const struct {
    const char* what;
    const gshooks::PluginTraits& traits;
    std::map<int, std::wstring> params;
    std::wstring custom;
    std::vector<std::wstring> argv;
  } cases[] = {
      {"URL, a name with a blank", url, {{1, L"Big Bob"}}, L"", {L"10.0.0.5:7777/?Name=Big Bob"}},
      {"URL, a quote and a backslash, then the user's text", url, {{1, L"a\"b"}, {2, L"p\\"}}, L"Mutator=X -log",
       {L"10.0.0.5:7777/?Name=a\"b?Password=p\\?Mutator=X", L"-log"}},
      {"URL, the user's text quoted", url, {{1, L"Big Bob"}}, L"\"Team=1 2\"",
       {L"10.0.0.5:7777/?Name=Big Bob?Team=1 2"}},
      {"template, a name with a quote", template_, {{1, L"x\" +exec \"y"}}, L"",
       {L"+name", L"x\" +exec \"y", L"+connect", L"10.0.0.5:7777"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Server server(kHostPort, c.params, c.custom);
    std::wstring line;
    ASSERT_TRUE(gshooks::GameSpyJoin(c.traits).BuildJoinCommandLine(&server.entry, line));
    EXPECT_EQ(win::SplitCommandLine(line), c.argv);
  }
  for (const auto* traits : {&url, &template_}) {
    Server server(kHostPort, {}, L"");
    server.settings.address = L"10.0.0.5 -log";
    auto prompter = std::make_shared<LockCheckingPrompter>(server);
    win::SetPrompter(prompter);
    std::wstring line = L"unchanged";
    EXPECT_FALSE(gshooks::GameSpyJoin(*traits).BuildJoinCommandLine(&server.entry, line));
    EXPECT_EQ(line, L"unchanged");
    ASSERT_EQ(prompter->Questions().size(), 1u);
    EXPECT_EQ(prompter->Questions()[0].text,
              L"The server address is not a host name or an IP address. The join was not started.");
    EXPECT_EQ(prompter->locksHeld, 0);
  }
  win::SetPrompter(nullptr);
}

TEST(GameSpyJoin, RefusedWithoutAUsableHostPort) {
  const std::wstring update = L"You must update this server's data before a join can occur";
  const std::wstring notPort = L"The server's \"hostport\" rule is not a port from 1 to 65535. The join was not started.";
  const struct {
    const char* what;
    Rules rules;
    std::wstring message;
  } cases[] = {
      {"never refreshed", {}, update},
      {"no hostport rule", {{L"hostname", L"Box"}}, update},
      {"only another case", {{L"HostPort", L"7777"}}, update},
      {"empty value", {{L"hostport", L""}}, update},
      {"blanks around the digits", {{L"hostport", L" 7777"}}, notPort},
      {"text after the digits", {{L"hostport", L"7777 -exec evil.cfg"}}, notPort},
      {"out of range", {{L"hostport", L"65536"}}, notPort},
      {"zero", {{L"hostport", L"0"}}, notPort},
  };
  for (const auto builder : {gshooks::JoinBuilder::Template, gshooks::JoinBuilder::Url}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      Server server(c.rules, {{1, L"Bob"}}, L"");
      auto prompter = std::make_shared<LockCheckingPrompter>(server);
      win::SetPrompter(prompter);
      std::wstring commandLine;
      EXPECT_FALSE(gshooks::GameSpyJoin({.builder = builder}).BuildJoinCommandLine(&server.entry, commandLine));
      const auto asked = prompter->Questions();
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].text, c.message);
      EXPECT_EQ(asked[0].caption, L"Ravensight Error: Join");
      EXPECT_EQ(asked[0].owner, nullptr);
      EXPECT_EQ(prompter->locksHeld, 0);
      EXPECT_EQ(server.settings.ReadLocksHeld(), 0);
    }
  }
  win::SetPrompter(nullptr);
}

}  // namespace test_GameSpyJoin
