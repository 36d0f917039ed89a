// The join forms of the Quake-engine plug-ins on fake host objects: the
// game-folder prefix with its exact blanks, the base game without one, the
// refusals, and the connect-only line.
#include "quakehooks/QuakeJoin.h"

#include "RVFramework/JoinParameters.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"

#include "win/prompter.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_QuakeJoin {

namespace {

using Rules = std::vector<std::pair<std::wstring, std::wstring>>;

struct Server {
  FakeServerData data;
  FakeServerSettings settings;
  RVPluginServerStruct entry{RVHandle{}, L"Servers\\1\\x"};
  Server() {
    entry.data = &data;
    entry.settings = &settings;
    settings.address = L"10.0.0.5";
    settings.port = 28070;
  }
};

// A scripted prompter is installed for each test, so a refused join records its question instead
// of showing it, and it is removed again after the test.
class QuakeJoinTest : public testing::Test {
 protected:
  void SetUp() override { win::SetPrompter(prompter); }
  void TearDown() override { win::SetPrompter(nullptr); }
  std::shared_ptr<win::ScriptedPrompter> prompter = std::make_shared<win::ScriptedPrompter>();
};

}  // namespace

TEST_F(QuakeJoinTest, GameFolderPrefix) {
  struct Case {
    const char* what;
    const wchar_t* rule;
    const wchar_t* baseGame;
    Rules rules;
    bool ok;
    std::wstring line;
  };
  // baseGame, when set, names the folder that joins with no prefix; the prefix has two blanks on
  // each side of the quoted folder.
  const std::vector<Case> cases = {
      {"Galena, gamedir ctf", L"gamedir", nullptr, {{L"gamedir", L"ctf"}}, true,
       L"+set game  \"ctf\"  +connect 10.0.0.5:28070"},
      {"Galena, no gamedir", L"gamedir", nullptr, {{L"maxspectators", L"4"}}, true, L"+connect 10.0.0.5:28070"},
      {"Kyanite, the base game", L"gamename", L"baseq3", {{L"gamename", L"baseq3"}}, true,
       L"+connect 10.0.0.5:28070"},
      {"Kyanite, another game", L"gamename", L"baseq3", {{L"gamename", L"osp"}}, true,
       L"+set game  \"osp\"  +connect 10.0.0.5:28070"},
      {"Jasper, the base game gets a prefix", L"gamename", nullptr, {{L"gamename", L"baseq3"}}, true,
       L"+set game  \"baseq3\"  +connect 10.0.0.5:28070"},
      {"never answered", L"gamename", L"baseq3", {}, false, L""},
      {"a hostile folder", L"gamedir", nullptr, {{L"gamedir", L"ctf\" +quit \""}}, false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server s;
    // The "never answered" case publishes no rules, so the folder is unknown and the join is
    // refused.
    if (!c.rules.empty()) s.data.PublishRules(c.rules);
    std::wstring line;
    EXPECT_EQ(quake::GameFolderJoin(c.rule, c.baseGame).BuildJoinCommandLine(&s.entry, line), c.ok);
    if (c.ok) {
      // Lines are compared as UTF-8 so that a failure prints readable text.
      EXPECT_EQ(win::WideToUtf8(line), win::WideToUtf8(c.line));
    }
    // Every refusal asks exactly one question and every success asks none; Clear resets the count
    // for the next case.
    EXPECT_EQ(prompter->Questions().size(), c.ok ? 0u : 1u);
    prompter->Clear();
  }
}

TEST_F(QuakeJoinTest, ConnectOnlyLine) {
  // Trailing blanks of the custom text are dropped, and text such as "<address>" is appended as
  // written.
  for (const auto& [custom, line] : std::vector<std::pair<std::wstring, std::wstring>>{
           {L"+set fs_game x", L"+connect 10.0.0.5:28070 +set fs_game x"},
           {L"", L"+connect 10.0.0.5:28070"},
           {L"+set a b   ", L"+connect 10.0.0.5:28070 +set a b"},
           {L"<address>", L"+connect 10.0.0.5:28070 <address>"}}) {
    Server s;
    s.settings.joinCustomParams = custom;
    // The declared parameters are not part of this form.
    s.settings.WriteLock();
    // Parameter 1 is declared and set under the write lock, yet it never shows in the line.
    DeclareJoinParameter(&s.settings, 1, false);
    s.settings.SetJoinParamValue(1, L"Ann");
    s.settings.WriteUnlock();
    std::wstring out;
    EXPECT_TRUE(quake::ConnectOnlyJoin().BuildJoinCommandLine(&s.entry, out));
    EXPECT_EQ(out, line);
    // Building the line must leave no read lock held.
    EXPECT_EQ(s.settings.ReadLocksHeld(), 0);
  }
  // An address that would add an argument of its own.
  Server s;
  // An address with a blank in it would add arguments, so the join is refused, out keeps its old
  // value and one question is asked.
  s.settings.address = L"10.0.0.5 +exec evil.cfg";
  std::wstring out = L"unchanged";
  EXPECT_FALSE(quake::ConnectOnlyJoin().BuildJoinCommandLine(&s.entry, out));
  EXPECT_EQ(out, L"unchanged");
  ASSERT_EQ(prompter->Questions().size(), 1u);
  EXPECT_EQ(prompter->Questions()[0].text,
            L"The server address is not a host name or an IP address. The join was not started.");
}

}  // namespace test_QuakeJoin
