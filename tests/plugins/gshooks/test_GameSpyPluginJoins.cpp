// The join pieces of GameSpy plug-ins beside their traits, on fake host
// objects: Fluorite's declarations, the Medal of Honor plug-ins' "Show Intro"
// option, Battlefront's e-mail option, Calcite's prefix from the server's
// name and Fluorite's own command line.
#include "CalciteJoin.h"
#include "FluoriteJoin.h"
#include "gshooks/BattlefrontTraits.h"
#include "gshooks/MedalOfHonorTraits.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"

#include "win/prompter.h"
#include "win/shell.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

TEST(GameSpyPluginJoins, FluoriteDeclaresItsParametersAndNotes) {
  FakeServerSettings settings;
  // The host's own two parameters, as the settings hold them.
  settings.joinParams[JOIN_PARAM_ID_APPLICATION].description = L"The game.";
  settings.joinParams[JOIN_PARAM_ID_CUSTOM].description = L"More.";
  settings.WriteLock();
  DeclareFluoriteJoin(&settings);
  settings.WriteUnlock();

  std::wstring application, custom;
  settings.GetJoinParamDescription(JOIN_PARAM_ID_APPLICATION, application);
  settings.GetJoinParamDescription(JOIN_PARAM_ID_CUSTOM, custom);
  EXPECT_EQ(application,
            L"The game.\r\n\r\nChoose an appropriate \"Lithtech.exe\" to launch the the game. Other executables will "
            L"not work.");
  EXPECT_EQ(custom,
            L"More.\r\n\r\nYou may need to add a series of -rez parameters depending on the addons you have installed. "
            L"Please read the directions of those addons for more information.");
  ASSERT_EQ(settings.joinParams.size(), 4u);
  EXPECT_EQ(settings.joinParams[1].name, L"Name");
  EXPECT_EQ(settings.joinParams[1].description, L"The player name you would like to use on the server.");
  EXPECT_EQ(settings.joinParams[1].type, JOIN_PARAM_TYPE_TEXT);
  EXPECT_EQ(settings.joinParams[2].name, L"Password");
  EXPECT_EQ(settings.joinParams[2].description, L"Enter the password if the server is password protected.");
  EXPECT_EQ(settings.joinParams[2].type, JOIN_PARAM_TYPE_PASSWORD);
  EXPECT_FALSE(settings.joinParams[1].required);
  EXPECT_FALSE(settings.joinParams[2].required);
}

TEST(GameSpyPluginJoins, MedalOfHonorShowIntro) {
  const struct {
    bool declared;
    std::wstring value;
    std::wstring options;
  } cases[] = {
      {false, L"", L""},
      {true, L"TRUE", L"+set cl_playtintro 1"},
      {true, L"FALSE", L"+set cl_playtintro 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    FakeServerSettings settings;
    if (c.declared) {
      settings.WriteLock();
      gshooks::DeclareShowIntro(&settings);
      settings.SetJoinParamValue(501, c.value);
      settings.WriteUnlock();
      EXPECT_EQ(settings.joinParams[501].name, L"Show Intro");
      EXPECT_EQ(settings.joinParams[501].description, L"Whether or not to display the game intro.");
      EXPECT_EQ(settings.joinParams[501].type, JOIN_PARAM_TYPE_BOOLEAN);
    }
    std::wstring options;
    gshooks::AppendShowIntro(&settings, options);
    EXPECT_EQ(options, c.options);
  }
}

TEST(GameSpyPluginJoins, CalcitePrefixFromTheServersName) {
  const struct {
    std::wstring name;
    bool ok;
    std::wstring result;  // the prefix, or the message
  } cases[] = {
      {L"My Server", true, L"+gn  \"My Server\" "},
      // A closing backslash would escape the quote and take the rest of the line.
      {L"Tail\\", true, L"+gn  \"Tail\\\\\" "},
      {L"", false, L"You must update this server's data before a join can occur"},
      {L"A\"B", false,
       L"The server's \"hostname\" rule holds quotes, ';' or control characters. The join was not started."},
      {L"A;quit", false,
       L"The server's \"hostname\" rule holds quotes, ';' or control characters. The join was not started."},
      {L"A\nB", false,
       L"The server's \"hostname\" rule holds quotes, ';' or control characters. The join was not started."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ok ? c.result : c.name);
    FakeServerData data;
    FakeServerSettings settings;
    RVPluginServerStruct entry{RVHandle{}, L"Servers\\1\\x"};
    entry.data = &data;
    entry.settings = &settings;
    data.PublishRules({{L"hostport", L"7777"}, {L"hostname", c.name}});
    auto prompter = std::make_shared<win::ScriptedPrompter>();
    win::SetPrompter(prompter);
    std::wstring prefix = L"stale";
    EXPECT_EQ(HostNamePrefix(&entry, prefix), c.ok);
    const auto asked = prompter->Questions();
    if (c.ok) {
      EXPECT_EQ(prefix, c.result);
      EXPECT_EQ(win::SplitCommandLine(prefix + L"+connect x"),
                (std::vector<std::wstring>{L"+gn", c.name, L"+connect", L"x"}));
      EXPECT_TRUE(asked.empty());
    } else {
      EXPECT_EQ(prefix, L"");
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].text, c.result);
      EXPECT_EQ(asked[0].caption, L"Ravensight Error: Join");
    }
    EXPECT_EQ(data.ReadsHeld(), 0);
  }
  win::SetPrompter(nullptr);
}

TEST(GameSpyPluginJoins, BattlefrontEmailAddressIsOneArgument) {
  for (const std::wstring email : {L"bob@example.org", L"Big Bob <bob@example.org>", L"a\"b\\"}) {
    SCOPED_TRACE(win::WideToUtf8(email));
    FakeServerSettings settings;
    settings.WriteLock();
    gshooks::DeclareEmailAddress(&settings);
    settings.SetJoinParamValue(501, email);
    settings.WriteUnlock();
    std::wstring options;
    gshooks::AppendEmailAddress(&settings, options);
    EXPECT_EQ(win::SplitCommandLine(options), (std::vector<std::wstring>{L"-email", email}));
  }
}

// Fluorite builds its own line: the values from the store stay one argument
// each, and an address that is no host stops the join.
TEST(GameSpyPluginJoins, FluoriteCommandLine) {
  FakeServerData data;
  FakeServerSettings settings;
  RVPluginServerStruct entry{RVHandle{}, L"Servers\\1\\x"};
  entry.data = &data;
  entry.settings = &settings;
  data.PublishRules({{L"hostport", L"27888"}, {L"gamename", L"fluorite"}});
  settings.joinApp = L"/games/lithtech";
  settings.joinCustomParams = L"-windowtitle \"A v P\"";
  settings.WriteLock();
  DeclareFluoriteJoin(&settings);
  settings.SetJoinParamValue(1, L"Big \"Bob\"");
  settings.SetJoinParamValue(2, L"pw\\");
  settings.WriteUnlock();
  auto prompter = std::make_shared<win::ScriptedPrompter>();
  win::SetPrompter(prompter);
  std::wstring application, arguments;
  ASSERT_TRUE(BuildFluoriteCommandLine(&entry, application, arguments));
  EXPECT_EQ(application, L"/games/lithtech");
  std::vector<std::wstring> argv = win::SplitCommandLine(arguments);
  ASSERT_GE(argv.size(), 12u);
  EXPECT_EQ(std::vector<std::wstring>(argv.end() - 12, argv.end()),
            (std::vector<std::wstring>{L"+gsa", L"1", L"+gsa_ip", L"127.0.0.1", L"+gsa_port", L"27888", L"+gsa_pw",
                                       L"pw\\", L"+gsa_name", L"Big \"Bob\"", L"-windowtitle", L"A v P"}));
  settings.address = L"127.0.0.1 +gsa_pw x";
  arguments = L"unchanged";
  EXPECT_FALSE(BuildFluoriteCommandLine(&entry, application, arguments));
  EXPECT_EQ(arguments, L"unchanged");
  ASSERT_EQ(prompter->Questions().size(), 1u);
  EXPECT_EQ(prompter->Questions()[0].text,
            L"The server address is not a host name or an IP address. The join was not started.");
  win::SetPrompter(nullptr);
}
