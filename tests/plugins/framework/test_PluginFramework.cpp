// The framework inside every plug-in, driven as the host drives it: the
// fixture libraries are loaded, initialised and sent messages by hand, with
// test doubles for the host's live data and settings.
#include "support/ErrorEntries.h"
#include "support/EventLog.h"
#include "support/LoggingServerData.h"
#include "support/LoggingServerSettings.h"
#include "support/FixturePlugins.h"
#include "support/PluginRecorder.h"
#include "support/RecordingPane.h"
#include "support/WindowThread.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVAddServerMsg.h"
#include "RVHostApi/RVConsoleCommandMsg.h"
#include "RVHostApi/RVPluginExports.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVHostApi/RVShowPaneMsg.h"
#include "RVServices/RVPluginMenu.h"
#include "win/module.h"
#include "win/text.h"
#include "win/window.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string kValid = "RVTestValid.rvplugin";
const std::string kValidGuid = "5a1d0c2e-0000-4000-8000-00000000000a";

// A fixture plug-in loaded and initialised as the host does it.
class LoadedPlugin {
 public:
  explicit LoadedPlugin(const std::string& file) : m_path(FixturePluginFolder() + win::Utf8ToWide(file)) { Load(); }
  ~LoadedPlugin() { Unload(); }

  void Load() {
    module = win::LoadLibrary(m_path);
    ASSERT_NE(module, nullptr) << win::WideToUtf8(win::GetLoadError());
    init = reinterpret_cast<RVPluginInitFn>(win::GetProcAddress(module, RV_PLUGIN_INIT_EXPORT));
    ping = reinterpret_cast<RVPluginPingFn>(win::GetProcAddress(module, RV_PLUGIN_PING_EXPORT));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(ping, nullptr);
    init(nullptr, 0, &window);
    ASSERT_TRUE(win::IsWindow(window));
  }
  void Unload() {
    if (module) win::FreeLibrary(module);
    module = nullptr;
  }
  win::LRESULT Send(win::UINT message, win::WPARAM wParam = 0, win::LPARAM lParam = 0) {
    return win::SendMessage(window, message, wParam, lParam);
  }
  void Add(RVHandle& server, LoggingServerData& data, LoggingServerSettings& settings) {
    RVAddServerMsg msg{&server, &data, &settings};
    Send(RVPM_ADDSERVER, reinterpret_cast<win::WPARAM>(&msg));
  }
  void Remove(RVHandle& server) { Send(RVPM_REMOVESERVER, reinterpret_cast<win::WPARAM>(&server)); }
  std::string Path() const { return win::WideToUtf8(m_path); }

  win::HMODULE module = nullptr;
  RVPluginInitFn init = nullptr;
  RVPluginPingFn ping = nullptr;
  win::HWND window = nullptr;

 private:
  std::wstring m_path;
};

class PluginFrameworkTest : public testing::Test {
 protected:
  void SetUp() override {
    PluginRecorder::Get().Clear();
    PluginRecorder::Get().Tee(&log);
    ClearErrorLog();
  }
  void TearDown() override { PluginRecorder::Get().Tee(nullptr); }

  // The plug-in's lines and the references taken and dropped, in order.
  std::vector<std::string> Lifecycle() const {
    std::vector<std::string> events;
    for (const std::string& e : log.Events())
      if (e.find(".rvplugin: ") != std::string::npos || e.ends_with(".AddRef") || e.ends_with(".Release"))
        events.push_back(e);
    return events;
  }
  int CountLines(const std::string& line) const { return log.Count(kValid + ": " + line); }

  EventLog log;
};

TEST_F(PluginFrameworkTest, CapabilityAnswersAreOneOrZero) {
  LoadedPlugin plugin(kValid);  // answers yes to 0, 3 and 4
  const std::pair<int, win::LRESULT> cases[] = {{0, 1}, {3, 1}, {4, 1}, {1, 0}, {2, 0}, {5, 0}, {-1, 0}, {6, 0}};
  for (auto [id, expected] : cases)
    EXPECT_EQ(plugin.Send(RVPM_CAPABILITY, static_cast<win::WPARAM>(id)), expected) << "capability " << id;
}

TEST_F(PluginFrameworkTest, UnhandledMessagesAndSetupAnswerZero) {
  LoadedPlugin plugin(kValid);
  EXPECT_EQ(plugin.Send(RVPM_EXTENDERATTACH, 1), 0);
  EXPECT_EQ(plugin.Send(RVPM_CONTEXTMENU + 1, 1, 1), 0);
  EXPECT_EQ(plugin.Send(RVPM_SETUP), 0);
  EXPECT_EQ(CountLines("setup host=0"), 1);
}

TEST_F(PluginFrameworkTest, InitAgainHandsBackTheSameWindow) {
  LoadedPlugin plugin(kValid);
  win::HWND again = nullptr;
  plugin.init(nullptr, 0, &again);
  EXPECT_EQ(again, plugin.window);
}

TEST_F(PluginFrameworkTest, AddMakesTheRecordAndRemoveFreesSessionBeforeReferences) {
  LoadedPlugin plugin(kValid);
  log.Clear();
  LoggingServerData data(log);
  LoggingServerSettings settings(log);
  RVHandle server("00000000-aaaa-bbbb-cccc-000000000001");
  plugin.Add(server, data, settings);
  EXPECT_EQ(data.References(), 2);
  EXPECT_EQ(settings.References(), 2);
  plugin.Remove(server);
  const std::vector<std::string> expected = {
      "data.AddRef",
      "settings.AddRef",
      kValid + ": add 127.0.0.1 key=Servers\\00000000-aaaa-bbbb-cccc-000000000001\\" + kValidGuid,
      kValid + ": release 127.0.0.1",
      "data.Release",
      "settings.Release",
  };
  EXPECT_EQ(Lifecycle(), expected);
  EXPECT_EQ(data.References(), 1);
  EXPECT_EQ(settings.References(), 1);
  // Gone: the next remove and join find nothing.
  plugin.Remove(server);
  EXPECT_EQ(plugin.Send(RVPM_JOIN, reinterpret_cast<win::WPARAM>(&server)), 0);
  EXPECT_EQ(CountLines("release 127.0.0.1"), 1);
}

TEST_F(PluginFrameworkTest, DuplicateAddFreesTheNewRecordAndKeepsTheFirst) {
  LoadedPlugin plugin(kValid);
  LoggingServerData first(log, "first");
  LoggingServerSettings firstSettings(log, "firstSettings");
  LoggingServerData second(log, "second");
  LoggingServerSettings secondSettings(log, "secondSettings");
  secondSettings.address = L"10.0.0.9";
  RVHandle server("00000000-aaaa-bbbb-cccc-000000000002");
  plugin.Add(server, first, firstSettings);
  plugin.Add(server, second, secondSettings);
  EXPECT_EQ(second.References(), 1);
  EXPECT_EQ(secondSettings.References(), 1);
  EXPECT_EQ(first.References(), 2);
  EXPECT_EQ(log.Count(kValid + ": add 10.0.0.9 key=Servers\\00000000-aaaa-bbbb-cccc-000000000002\\" + kValidGuid), 0);
  plugin.Remove(server);
  EXPECT_EQ(first.References(), 1);
  EXPECT_EQ(CountLines("release 127.0.0.1"), 1);
}

TEST_F(PluginFrameworkTest, HandlesThatDifferInCaseAreTwoServers) {
  LoadedPlugin plugin(kValid);
  LoggingServerData lowerData(log), upperData(log);
  LoggingServerSettings lower(log), upper(log);
  lower.address = L"lower";
  upper.address = L"upper";
  RVHandle lowerHandle("abcdef-1");
  RVHandle upperHandle("ABCDEF-1");
  plugin.Add(lowerHandle, lowerData, lower);
  plugin.Add(upperHandle, upperData, upper);
  plugin.Remove(lowerHandle);
  EXPECT_EQ(CountLines("release lower"), 1);
  EXPECT_EQ(CountLines("release upper"), 0);
  EXPECT_EQ(plugin.Send(RVPM_JOIN, reinterpret_cast<win::WPARAM>(&upperHandle)), 1);
  EXPECT_EQ(CountLines("join upper"), 1);
  // Removed while its objects live, as the host does.
  plugin.Remove(upperHandle);
  EXPECT_EQ(CountLines("release upper"), 1);
}

TEST_F(PluginFrameworkTest, TeardownThenDetachFreeEachRecordOnce) {
  LoadedPlugin plugin(kValid);
  LoggingServerData dataA(log), dataB(log);
  LoggingServerSettings settingsA(log), settingsB(log);
  settingsA.address = L"a";
  settingsB.address = L"b";
  RVHandle a("00000000-0000-0000-0000-00000000000a");
  RVHandle b("00000000-0000-0000-0000-00000000000b");
  plugin.Add(a, dataA, settingsA);
  plugin.Add(b, dataB, settingsB);
  EXPECT_EQ(plugin.Send(RVPM_TEARDOWN), 0);
  plugin.Unload();
  const std::vector<std::string> tail = {kValid + ": release a", "data.Release",      "settings.Release",
                                         kValid + ": release b", "data.Release",      "settings.Release",
                                         kValid + ": teardown",  kValid + ": teardown", kValid + ": detach"};
  std::vector<std::string> events = Lifecycle();
  ASSERT_GE(events.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(events.end() - static_cast<long>(tail.size()), events.end()), tail);
  for (auto* refs : {&dataA, &dataB}) EXPECT_EQ(refs->References(), 1);
  for (auto* refs : {&settingsA, &settingsB}) EXPECT_EQ(refs->References(), 1);
}

TEST_F(PluginFrameworkTest, DetachFreesWhatWasNotTornDown) {
  LoadedPlugin plugin(kValid);
  LoggingServerData data(log);
  LoggingServerSettings settings(log);
  RVHandle server("00000000-0000-0000-0000-00000000000c");
  plugin.Add(server, data, settings);
  win::HWND window = plugin.window;
  plugin.Unload();
  EXPECT_EQ(CountLines("release 127.0.0.1"), 1);
  EXPECT_EQ(data.References(), 1);
  EXPECT_EQ(settings.References(), 1);
  EXPECT_FALSE(win::IsWindow(window));
}

TEST_F(PluginFrameworkTest, PingOfAnUnknownServerDoesNothing) {
  LoadedPlugin plugin(kValid);
  RVHandle unknown("00000000-0000-0000-0000-0000000000ff");
  plugin.ping(&unknown);
  EXPECT_EQ(PluginRecorder::Get().LinesOf(kValid, "ping").size(), 0u);
  EXPECT_TRUE(ErrorEntries().empty());
}

TEST_F(PluginFrameworkTest, ThrowingPingIsReportedOnceAndLeavesNoBracketOpen) {
  LoadedPlugin plugin("RVTestThrows.rvplugin");
  LoggingServerData data(log);
  LoggingServerSettings settings(log);
  settings.userSetName = L"Alpha \"One\"";
  RVHandle server("00000000-0000-0000-0000-00000000000d");
  plugin.Add(server, data, settings);
  log.Clear();
  plugin.ping(&server);  // returns normally
  std::vector<ErrorEntry> entries = ErrorEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, L"Plugin Error");
  EXPECT_EQ(entries[0].text,
            L"A error occured in an unknown plugin while pinging \"Alpha \"One\"\". This may cause a greater plugin crash.");
  // The update the hook opened was closed by the throw, and the name was
  // read under the settings' read lock, which is free again.
  EXPECT_EQ(data.OpenUpdates(), 0);
  EXPECT_EQ(data.GetStatusText(), L"Half written");
  std::vector<std::string> events = log.Events();
  auto endUpdate = std::find(events.begin(), events.end(), "data.EndUpdate");
  ASSERT_NE(endUpdate, events.end());
  EXPECT_NE(std::find(endUpdate, events.end(), "settings.ReadLock"), events.end());
  EXPECT_EQ(settings.ReadLocksHeld(), 0);
  plugin.Remove(server);
}

TEST_F(PluginFrameworkTest, MenuItemsCarryTheRecordOnlyWhileTheMenuIsFilled) {
  LoadedPlugin plugin(kValid);
  LoggingServerData data(log), quietData(log);
  LoggingServerSettings settings(log), quiet(log);
  quiet.address = L"menu-none";
  RVHandle server("00000000-0000-0000-0000-0000000000e1");
  RVHandle quietServer("00000000-0000-0000-0000-0000000000e2");
  RVHandle unknown("00000000-0000-0000-0000-0000000000e3");
  plugin.Add(server, data, settings);
  plugin.Add(quietServer, quietData, quiet);

  RVPluginMenu menu;
  EXPECT_EQ(plugin.Send(RVPM_CONTEXTMENU, reinterpret_cast<win::WPARAM>(&server), reinterpret_cast<win::LPARAM>(&menu)), 1);
  ASSERT_EQ(menu.GetMenuItems().size(), 4u);
  for (const auto& [id, item] : menu.GetMenuItems()) {
    ASSERT_NE(item->server, nullptr);
    EXPECT_EQ(item->server->handle, server);
  }
  menu.AddMenuItem(L"Later", nullptr, 0);
  EXPECT_EQ(menu.GetMenuItems().back().second->server, nullptr);
  // Running the plug-in's callback reaches it with its record.
  EXPECT_EQ(menu.ExecuteMenuAction(menu.GetMenuItems().front().first), RV_OK);
  EXPECT_EQ(CountLines("kick 127.0.0.1"), 1);

  RVPluginMenu other;
  EXPECT_EQ(plugin.Send(RVPM_CONTEXTMENU, reinterpret_cast<win::WPARAM>(&quietServer), reinterpret_cast<win::LPARAM>(&other)), 0);
  EXPECT_EQ(plugin.Send(RVPM_CONTEXTMENU, reinterpret_cast<win::WPARAM>(&unknown), reinterpret_cast<win::LPARAM>(&other)), 0);
  EXPECT_EQ(CountLines("menu 127.0.0.1"), 1);
  plugin.Send(RVPM_TEARDOWN);
}

TEST_F(PluginFrameworkTest, ShowPaneHandsTheRecordToThePaneWindow) {
  LoadedPlugin plugin(kValid);
  LoggingServerData data(log);
  LoggingServerSettings settings(log);
  RVHandle server("00000000-0000-0000-0000-0000000000f1");
  RVHandle unknown("00000000-0000-0000-0000-0000000000f2");
  plugin.Add(server, data, settings);
  RecordingPane pane;
  RVShowPaneMsg unknownMsg{&unknown, &pane};
  EXPECT_EQ(plugin.Send(RVPM_SHOWPANE, reinterpret_cast<win::WPARAM>(&unknownMsg), 3), 0);
  EXPECT_TRUE(pane.shown.empty());
  RVShowPaneMsg msg{&server, &pane};
  EXPECT_EQ(plugin.Send(RVPM_SHOWPANE, reinterpret_cast<win::WPARAM>(&msg), 3), 0);
  ASSERT_EQ(pane.shown.size(), 1u);
  auto* entry = reinterpret_cast<RVPluginServerStruct*>(pane.shown[0].first);
  EXPECT_EQ(entry->handle, server);
  EXPECT_EQ(entry->data, &data);
  EXPECT_EQ(entry->settings, &settings);
  EXPECT_EQ(pane.shown[0].second, 3);
  plugin.Send(RVPM_TEARDOWN);
}

TEST_F(PluginFrameworkTest, ConsoleCommandNeedsAKnownServerAndAConsole) {
  LoadedPlugin plugin(kValid);  // has no console hook
  LoggingServerData data(log);
  LoggingServerSettings settings(log);
  RVHandle server("00000000-0000-0000-0000-0000000000c1");
  RVHandle unknown("00000000-0000-0000-0000-0000000000c2");
  plugin.Add(server, data, settings);
  RVConsoleCommandMsg toUnknown{&unknown, L"status", nullptr};
  RVConsoleCommandMsg toServer{&server, L"status", nullptr};
  EXPECT_EQ(plugin.Send(RVPM_CONSOLECOMMAND, reinterpret_cast<win::WPARAM>(&toUnknown)), -6);
  EXPECT_EQ(plugin.Send(RVPM_CONSOLECOMMAND, 0), -6);
  EXPECT_EQ(plugin.Send(RVPM_CONSOLECOMMAND, reinterpret_cast<win::WPARAM>(&toServer)), -7);
  plugin.Send(RVPM_TEARDOWN);
}

TEST_F(PluginFrameworkTest, AReattachedLibraryStartsCleanWhenItStayedMapped) {
  LoadedPlugin plugin(kValid);
  // Pin the library, so that unloading runs detach but keeps its memory.
  void* pin = dlopen(plugin.Path().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  ASSERT_NE(pin, nullptr);
  dlclose(pin);
  LoggingServerData data(log);
  LoggingServerSettings settings(log);
  RVHandle server("00000000-0000-0000-0000-0000000000a1");
  plugin.Add(server, data, settings);
  win::HWND first = plugin.window;
  plugin.Unload();
  EXPECT_FALSE(win::IsWindow(first));
  EXPECT_EQ(data.References(), 1);

  plugin.Load();
  EXPECT_NE(plugin.window, first);
  EXPECT_TRUE(win::IsWindow(plugin.window));
  plugin.ping(&server);  // the old record is gone
  EXPECT_EQ(PluginRecorder::Get().LinesOf(kValid, "ping").size(), 0u);
  plugin.Add(server, data, settings);
  EXPECT_EQ(data.References(), 2);
  plugin.Remove(server);
  EXPECT_EQ(data.References(), 1);
}

}  // namespace
