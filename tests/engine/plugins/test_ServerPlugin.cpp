// The host objects of a protocol plug-in and its extenders against the
// fixture plug-ins: the order of the messages, identity and capabilities,
// rejections with their exact texts, servers, menus, panes and joins.
#include "PluginHostFixture.h"

#include "RVServices/RVPluginMenu.h"
#include "panes/CPluginPane.h"
#include "plugins/FillPluginMenu.h"
#include "plugins/HostMenu.h"
#include "plugins/ServerPluginExtender.h"
#include "support/ChildProcess.h"
#include "support/RecordingPane.h"
#include "win/module.h"
#include "win/resource.h"

#include <sstream>

namespace {

const std::string kValid = "RVTestValid.rvplugin";
const std::string kValidGuid = "5a1d0c2e-0000-4000-8000-00000000000a";

std::string IconBytes(win::HICON icon) {
  win::IconData data;
  if (!icon || !win::GetIconData(icon, data) || !data.png) return {};
  return std::string(reinterpret_cast<const char*>(data.png), data.pngSize);
}

class ServerPluginTest : public PluginHostTest {
 protected:
  std::string HostText() const {
    std::ostringstream text;
    text << static_cast<const void*>(hostWindow);
    return text.str();
  }
  static std::unique_ptr<ServerPluginExtender> Extender(const std::string& name) {
    return std::make_unique<ServerPluginExtender>(win::Utf8ToWide("RVTestExt" + name + ".rvpluginex"),
                                                  FixturePluginFolder());
  }
};

TEST_F(ServerPluginTest, MessagesReachThePluginInTheirOrder) {
  TestServer server(L"127.0.0.1");
  {
    auto plugin = Plugin(kValid);
    ASSERT_TRUE(plugin->IsValid());
    EXPECT_FALSE(plugin->IsLoaded());
    ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
    EXPECT_TRUE(plugin->IsLoaded());
    EXPECT_EQ(plugin->RemoveServer(&server.handle), RV_OK);
  }
  const std::string setup = "setup host=" + HostText();
  const std::vector<std::string> expected = {
      "attach", setup, "cap 0", "cap 4", "cap 2", "cap 1", "cap 3", "cap 5", "teardown", "teardown", "detach",
      "attach", setup, "add 127.0.0.1 key=Servers\\" + server.Text() + "\\" + kValidGuid,
      "release 127.0.0.1", "teardown", "teardown", "detach"};
  // (The pane hook runs at teardown and again at detach, which finds nothing left.)
  EXPECT_EQ(Lines(kValid), expected);
}

TEST_F(ServerPluginTest, IdentityAndCapabilitiesAreRead) {
  auto valid = Plugin(kValid);
  EXPECT_EQ(valid->GetName(), L"Test Valid");
  EXPECT_EQ(valid->GetVersion(), L"1.2.3");
  EXPECT_EQ(valid->GetInterfaceVersion(), L"3.0");
  EXPECT_EQ(valid->GetHandle(), RVHandle(kValidGuid.c_str()));
  EXPECT_EQ(valid->GetFileName(), L"RVTestValid.rvplugin");
  EXPECT_EQ(valid->GetNotice(), L"Test notice");
  EXPECT_EQ(valid->GetCredit1(), L"Credit one");
  EXPECT_EQ(valid->GetCredit4(), L"Credit four");
  EXPECT_EQ(valid->GetDefaultPort(), 27015);
  EXPECT_EQ(valid->GetAuxStatusCaption(), L"Map");
  // Answers yes to 0 (aux status), 3 (buddies) and 4 (join).
  EXPECT_TRUE(valid->HasAuxStatus());
  EXPECT_TRUE(valid->SupportsBuddies());
  EXPECT_TRUE(valid->SupportsJoin());
  EXPECT_TRUE(valid->UsesPort());
  EXPECT_TRUE(valid->IsPortEditable());
  EXPECT_TRUE(valid->IsAddressEditable());

  auto probe = Plugin("RVTestNullPort.rvplugin");  // yes to 0, 1 and 2
  EXPECT_EQ(probe->GetDefaultPort(), 0);
  EXPECT_TRUE(probe->HasAuxStatus());
  EXPECT_FALSE(probe->IsPortEditable());
  EXPECT_FALSE(probe->UsesPort());
  EXPECT_FALSE(probe->SupportsBuddies());
  EXPECT_FALSE(probe->SupportsJoin());
  EXPECT_TRUE(probe->IsAddressEditable());
  EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(ServerPluginTest, IconIsACopyOfThePluginsOrElseTheProgramsIcon) {
  const std::string program = IconBytes(win::LoadIcon(nullptr, 103));
  ASSERT_FALSE(program.empty());
  auto valid = Plugin(kValid);      // unloaded by now: the copy must outlive it
  auto probe = Plugin("RVTestNullPort.rvplugin");
  const std::string own = IconBytes(valid->GetIcon());
  EXPECT_FALSE(own.empty());
  EXPECT_NE(own, program);
  EXPECT_EQ(IconBytes(probe->GetIcon()), program);
}

TEST_F(ServerPluginTest, DefaultPortIsAllDigitsOrNothing) {
  const std::pair<const wchar_t*, int> cases[] = {{L"27015", 27015}, {L"NULL", 0}, {L"27a15", 0}, {L"", 0},
                                                  {L"65535", 65535}, {L"65536", 0}, {L"99999999999", 0},
                                                  {L" 80", 0},       {L"-1", 0}};
  for (auto [text, port] : cases) EXPECT_EQ(ServerPlugin::ParseDefaultPort(text), port) << win::WideToUtf8(text);
}

// One entry per refused library, naming it and why.
TEST_F(ServerPluginTest, RejectedLibrariesReportTheirFaultOnce) {
  const std::wstring dnv = L" \r\ndoes not appear to be a valid plugin.\r\n"
                           L"Remove the file from the plugins directory, \r\n"
                           L"and contact the author if you believe this \r\nmessaage is in error.";
  struct Case {
    std::string file;
    std::wstring specific;
  } cases[] = {
      {"RVTestNoPing.rvplugin", L"The File \"RVTestNoPing.rvplugin\"" + dnv},
      {"RVTestNoGuid.rvplugin", L"The plugin RVTestNoGuid.rvplugin did not contain a plugin GUID."},
      {"RVTestNoName.rvplugin", L"The plugin RVTestNoName.rvplugin did not contain a plugin name."},
      {"Missing.rvplugin", L"The plugin Missing.rvplugin is not a valid Ravensight plugin.\r\n" +
                               win::Utf8ToWide(win::WideToUtf8(FixturePluginFolder())) +
                               L"Missing.rvplugin: cannot open shared object file: No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    ClearErrorLog();
    auto plugin = Plugin(c.file);
    EXPECT_FALSE(plugin->IsValid());
    EXPECT_FALSE(plugin->IsLoaded());
    EXPECT_EQ(win::GetModuleHandle((FixturePluginFolder() + win::Utf8ToWide(c.file)).c_str()), nullptr);
    std::vector<ErrorEntry> entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, L"Plugin Error");
    EXPECT_EQ(entries[0].text, c.specific);
  }
}

// A static constructor's throw unwinds through the system's loader, which
// then stays locked by the loading thread for the rest of the process: the
// host object refuses the file with one report. In a child process that
// ends after it, as a trial's helper does (the program loads no file that
// was not tried).
TEST_F(ServerPluginTest, AThrowAtLoadRefusesTheFileWithOneReport) {
  const std::string got = RunInChild(
      [this] {
        auto plugin = Plugin("crashing/RVTestThrowsAtLoad.rvplugin");
        std::ostringstream out;
        out << plugin->IsValid() << plugin->IsLoaded() << "\n" << win::WideToUtf8(plugin->LoadThrow()) << "\n";
        for (const ErrorEntry& entry : ErrorEntries())
          out << win::WideToUtf8(entry.title) << ": " << win::WideToUtf8(entry.text) << "\n";
        return out.str();
      },
      60);
  EXPECT_EQ(got,
            "00\n"
            "it threw std::runtime_error (\"a static constructor failed\") while loading\n"
            "Plugin Error: The plugin file " + win::WideToUtf8(FixturePluginFolder()) +
                "crashing/RVTestThrowsAtLoad.rvplugin is refused. At this start, it threw std::runtime_error (\"a "
                "static constructor failed\") while loading.\r\nIts servers are shown without a plugin and are not "
                "monitored until it loads again; their settings are kept.\r\nTo have it tried again as it is, choose "
                "Retry Refused Plugins in the window menu and start Ravensight again. Or update the file (a changed "
                "file is tried again by itself), or remove it.\n");
}

TEST_F(ServerPluginTest, AServerThePluginRefusesGetsNoExtendersAndNoWorker) {
  auto extender = Extender("PingMenu");
  TestServer server(L"fail-add");
  auto plugin = Plugin(kValid);
  plugin->AddExtender(extender.get());
  EXPECT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_PLUGIN_ERROR);
  std::vector<ErrorEntry> entries = ErrorEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].text, L"An error occured in the plugin RVTestValid.rvplugin.\r\nPlease contact the Author.");
  EXPECT_TRUE(Lines("RVTestExtPingMenu.rvpluginex", "add").empty());
  EXPECT_EQ(plugin->Ping(&server.handle), RV_NOT_FOUND);
  // The server manager then takes the server away again.
  EXPECT_TRUE(plugin->HasServer(server.handle));
  EXPECT_EQ(plugin->RemoveServer(&server.handle), RV_OK);
  EXPECT_FALSE(plugin->HasServer(server.handle));
}

TEST_F(ServerPluginTest, PingWithoutTheLibraryFails) {
  TestServer server(L"127.0.0.1");
  auto plugin = Plugin(kValid);
  EXPECT_EQ(plugin->ServerPluginBase::Ping(&server.handle), RV_PLUGIN_ERROR);
}

TEST_F(ServerPluginTest, ContextMenusFollowThePluginAndTheExtenders) {
  auto wantsMenu = Extender("PingMenu");   // answers 1
  auto vetoes = Extender("MenuZero");      // answers 0
  auto plugin = Plugin(kValid);
  TestServer normal(L"127.0.0.1");
  TestServer quiet(L"menu-none");
  plugin->AddExtender(wantsMenu.get());
  plugin->AddExtender(wantsMenu.get());  // no duplicates
  ASSERT_EQ(plugin->GetExtenders().size(), 1u);
  ASSERT_EQ(plugin->AddServer(&normal.handle, normal.settings, normal.data), RV_OK);
  ASSERT_EQ(plugin->AddServer(&quiet.handle, quiet.settings, quiet.data), RV_OK);

  {
    RVPluginMenu items;
    HostMenu menu;
    EXPECT_EQ(FillPluginMenu(&menu, plugin.get(), &normal.handle, &items), 1);
    const auto& got = menu.GetItems();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0].text, L"Kick");
    EXPECT_EQ(got[0].id, 1u);
    EXPECT_TRUE(got[1].separator);
    EXPECT_TRUE(got[2].grayed);
    EXPECT_EQ(got[2].text, L"Grayed");
    EXPECT_TRUE(got[3].checked);
    EXPECT_FALSE(got[3].grayed);
    EXPECT_EQ(got[4].text, L"Extender Item");
  }
  {
    // The plug-in's own "no" stands although the extender filled the menu.
    RVPluginMenu items;
    HostMenu menu;
    EXPECT_EQ(plugin->FillContextMenu(&quiet.handle, &items), 0);
    FillPluginMenu(&menu, plugin.get(), &quiet.handle, &items);
    ASSERT_EQ(menu.GetItems().size(), 1u);
    EXPECT_EQ(menu.GetItems()[0].text, L"No Options");
    EXPECT_EQ(menu.GetItems()[0].id, 0u);
    EXPECT_TRUE(menu.GetItems()[0].grayed);
  }
  plugin->AddExtender(vetoes.get());
  {
    RVPluginMenu items;
    EXPECT_EQ(plugin->FillContextMenu(&normal.handle, &items), 0);
  }
  EXPECT_EQ(Lines("RVTestExtPingMenu.rvpluginex", "menu").size(), 4u);
  plugin->RemoveServer(&normal.handle);
  plugin->RemoveServer(&quiet.handle);
}

TEST_F(ServerPluginTest, PanesAreShownOnlyByTheirOwnPlugin) {
  auto plugin = Plugin(kValid);
  auto other = Plugin("RVTestNullPort.rvplugin");
  TestServer server(L"127.0.0.1");
  ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
  RecordingPane pane;
  CPluginPane foreign(&pane, other.get());
  EXPECT_EQ(plugin->ShowInPane(&server.handle, &foreign), RV_OUT_OF_RANGE);
  EXPECT_EQ(plugin->ServerPluginBase::ShowInPane(&server.handle, &pane), RV_OUT_OF_RANGE);
  EXPECT_TRUE(pane.shown.empty());
  CPluginPane own(&pane, plugin.get());
  EXPECT_EQ(plugin->ShowInPane(&server.handle, &own), RV_OK);
  ASSERT_EQ(pane.shown.size(), 1u);
  EXPECT_EQ(pane.shown[0].second, 3);
  plugin->RemoveServer(&server.handle);
}

TEST_F(ServerPluginTest, JoinGivesThePluginsAnswer) {
  auto plugin = Plugin(kValid);
  TestServer server(L"127.0.0.1");
  ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
  EXPECT_EQ(plugin->Join(&server.handle), 1);
  EXPECT_EQ(Lines(kValid, "join"), std::vector<std::string>{"join 127.0.0.1"});
  plugin->RemoveServer(&server.handle);
  EXPECT_EQ(plugin->Join(&server.handle), 0);  // no record any more
}

TEST_F(ServerPluginTest, ExtendersAnswerTheirCapabilitiesAndAttachOnlyWhereTheyAccept) {
  auto pingMenu = Extender("PingMenu");
  auto menuZero = Extender("MenuZero");
  EXPECT_TRUE(pingMenu->IsValid());
  EXPECT_TRUE(pingMenu->WantsPing());
  EXPECT_TRUE(pingMenu->WantsContextMenu());
  EXPECT_FALSE(menuZero->WantsPing());
  EXPECT_TRUE(menuZero->WantsContextMenu());
  EXPECT_EQ(Lines("RVTestExtPingMenu.rvpluginex", "cap"), (std::vector<std::string>{"cap 1", "cap 0"}));
  RVHandle valid(kValidGuid.c_str());
  RVHandle other("5a1d0c2e-0000-4000-8000-00000000000b");
  EXPECT_FALSE(pingMenu->AcceptsPlugin(&valid));  // not loaded
  ASSERT_EQ(pingMenu->Load(), RV_OK);
  EXPECT_TRUE(pingMenu->AcceptsPlugin(&valid));
  EXPECT_FALSE(pingMenu->AcceptsPlugin(&other));
  pingMenu->Unload();
}

}  // namespace
