// The Half-Life family's join on fake host objects: what a new server
// declares, the "-game" prefix with its exact blanks, Steam's app and the
// console option.
#include "HalfLifeHooks.h"
#include "HalfLifeJoin.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"

#include "win/prompter.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Rules = std::vector<std::pair<std::wstring, std::wstring>>;

// Wires the fake data and settings into the entry that the hooks are given. The destructor calls
// ReleaseServerData on that entry after each case.
struct Server {
  FakeServerData data;
  FakeServerSettings settings;
  RVPluginServerStruct entry{RVHandle{}, L"Servers\\1\\x"};
  Server() {
    entry.data = &data;
    entry.settings = &settings;
    settings.port = 27015;
    // The host's own parameters.
    settings.joinParams[JOIN_PARAM_ID_APPLICATION] = {L"Application", L"", L"The game.", true,
                                                      JOIN_PARAM_TYPE_TEXT};
  }
  ~Server() { hlhooks::ReleaseServerData(&entry); }
};

// A scripted prompter replaces the real one for each test. A refused join then records its
// question instead of showing a dialog. TearDown removes it again.
class HalfLifeJoinTest : public testing::Test {
 protected:
  void SetUp() override { win::SetPrompter(prompter); }
  void TearDown() override { win::SetPrompter(nullptr); }
  std::shared_ptr<win::ScriptedPrompter> prompter = std::make_shared<win::ScriptedPrompter>();
};

}  // namespace

// Runs once with a Steam app (240) and once without (0). Either way, AddServerTables must release
// every write lock it takes and leave exactly three join params: Application, Password at id 2 and
// Console at 501, defaulting to TRUE. Only the Steam case rewrites Application's description.
TEST_F(HalfLifeJoinTest, NewServersDeclareThePasswordAndTheConsole) {
  for (int steamApp : {240, 0}) {
    SCOPED_TRACE(steamApp);
    Server s;
    hlhooks::AddServerTables(&s.entry, hlhooks::Engine::HalfLife, steamApp);
    EXPECT_EQ(s.settings.WriteLocksHeld(), 0);
    ASSERT_EQ(s.settings.joinParams.size(), 3u);
    EXPECT_EQ(s.settings.joinParams[2].name, L"Password");
    EXPECT_EQ(s.settings.joinParams[2].type, JOIN_PARAM_TYPE_PASSWORD);
    EXPECT_FALSE(s.settings.joinParams[2].required);
    const JoinParamStruct& console = s.settings.joinParams[501];
    EXPECT_EQ(console.name, L"Console");
    EXPECT_EQ(console.description, L"Whether or not to display the console.");
    EXPECT_EQ(console.value, L"TRUE");
    EXPECT_EQ(console.type, JOIN_PARAM_TYPE_BOOLEAN);
    EXPECT_FALSE(console.required);
    EXPECT_EQ(s.settings.joinParams[JOIN_PARAM_ID_APPLICATION].description,
              steamApp ? L"Choose steam.exe for your join applcation." : L"The game.");
  }
}

TEST_F(HalfLifeJoinTest, CommandLines) {
  struct Case {
    const char* what;
    const wchar_t* row;
    int steamApp;
    Rules rules;
    std::wstring console;
    bool ok;
    std::wstring line;
  };
  // Each "-game" folder is surrounded by two blanks on each side. An empty folder therefore leaves
  // a single leading blank before "-applaunch". The other engine's folder row is ignored.
  const std::vector<Case> cases = {
      {"Source through Steam", L"Game Dir", 240, {{L"Game Dir", L"cstrike"}}, L"TRUE", true,
       L"-game  \"cstrike\"  -applaunch 240 -console +connect 127.0.0.1:27015"},
      {"an empty folder still launches the app", L"Game Dir", 280, {{L"Game Dir", L""}}, L"FALSE", true,
       L" -applaunch 280 +connect 127.0.0.1:27015"},
      {"the row of the other engine is not the folder", L"Game Dir", 240, {{L"Game Directory", L"cstrike"}}, L"",
       true, L" -applaunch 240 +connect 127.0.0.1:27015"},
      {"Half-Life, console in lower case", L"Game Directory", 0, {{L"Game Directory", L"valve"}}, L"true", true,
       L"-game  \"valve\"  +connect 127.0.0.1:27015"},
      {"never answered", L"Game Dir", 240, {}, L"TRUE", false, L""},
      {"a folder with a blank", L"Game Directory", 0, {{L"Game Directory", L"my mod"}}, L"TRUE", false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Server s;
    // Publishing no rules stands for a server that never answered.
    if (!c.rules.empty()) s.data.PublishRules(c.rules);
    // Replaces the console option under the write lock, so each case's console value is the one
    // the join reads.
    s.settings.WriteLock();
    s.settings.AddJoinParamWithDefault(hlhooks::kConsoleOption, L"Console", L"", c.console, false,
                                       JOIN_PARAM_TYPE_TEXT);
    s.settings.WriteUnlock();
    std::wstring line;
    EXPECT_EQ(hlhooks::HalfLifeJoin(c.row, c.steamApp).BuildJoinCommandLine(&s.entry, line), c.ok);
    if (c.ok) {
      EXPECT_EQ(win::WideToUtf8(line), win::WideToUtf8(c.line));
    }
    // Every refused line asks exactly one question, and every accepted line asks none. The
    // questions are cleared so the next case starts from zero.
    EXPECT_EQ(prompter->Questions().size(), c.ok ? 0u : 1u);
    prompter->Clear();
  }
}
