#include "servers/MultipleServerManager.h"

#include "RVServices/QFRegTool.h"
#include "engine/ManagerFakes.h"
#include "servers/MonitoredServer.h"
#include "servers/CTimerInfoMsg.h"
#include "support/TempRegistry.h"
#include "support/WindowThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <memory>
#include <thread>

namespace {

class ManagerTest : public ::testing::Test {
 protected:
  // The environment outlives the manager: the manager releases into it.
  fakes::Environment env;
  std::vector<std::unique_ptr<fakes::Plugin>> plugins;
  std::unique_ptr<MultipleServerManager> manager = std::make_unique<MultipleServerManager>(&env);

  fakes::Plugin* AddPlugin(const char* handle) {
    plugins.push_back(std::make_unique<fakes::Plugin>(&env.log, handle));
    env.plugins.push_back(plugins.back().get());
    return plugins.back().get();
  }
  RVHandle Add() {
    MonitoredServerInfo info;
    EXPECT_EQ(manager->AddNewServer(&info), RV_OK);
    return info.handle;
  }
  // A server with a plug-in, not monitored.
  RVHandle AddWithPlugin(const char* plugin) {
    RVHandle server = Add();
    int hint = -1;
    IManagedPlugin* out = nullptr;
    EXPECT_EQ(manager->AssignPlugin(server, &hint, RVHandle(plugin), &out), RV_OK);
    return server;
  }
  // A server with a plug-in, monitored (its first ping running).
  RVHandle AddMonitored(fakes::Plugin* plugin) {
    RVHandle server = AddWithPlugin(plugin->GetHandle());
    int hint = -1;
    EXPECT_EQ(manager->StartMonitoring(server, &hint), RV_OK);
    return server;
  }
  fakes::Settings* SettingsOf(RVHandle server) {
    int hint = -1;
    MonitoredServerInfo info;
    EXPECT_EQ(manager->GetServerInfo(server, &hint, &info), RV_OK);
    return static_cast<fakes::Settings*>(info.settings);
  }
  fakes::Data* DataOf(RVHandle server) {
    int hint = -1;
    MonitoredServerInfo info;
    EXPECT_EQ(manager->GetServerInfo(server, &hint, &info), RV_OK);
    return static_cast<fakes::Data*>(info.data);
  }

};

TEST_F(ManagerTest, HintsFollowDeletesAndBoundTheSearch) {
  RVHandle a = Add(), b = Add(), c = Add();
  int hint = 1;
  EXPECT_EQ(manager->FindServerIndex(c, &hint), 0) << "c is above a hint of 1";
  for (int start : {-1, 3, 2}) {
    hint = start;
    EXPECT_EQ(manager->FindServerIndex(c, &hint), 1);
    EXPECT_EQ(hint, 2);
  }
  hint = 0;
  ASSERT_EQ(manager->DeleteServer(a, &hint), RV_OK);
  hint = 2;
  EXPECT_EQ(manager->FindServerIndex(c, &hint), 1);
  EXPECT_EQ(hint, 1);
  hint = 2;
  EXPECT_EQ(manager->FindServerIndex(b, &hint), 1);
  EXPECT_EQ(hint, 0);
  hint = -1;
  EXPECT_EQ(manager->DeleteServer(a, &hint), RV_NOT_FOUND);
}

TEST_F(ManagerTest, ServersAreFoundWithoutHintAsTheyComeAndGo) {
  std::vector<RVHandle> servers;
  for (int i = 0; i < 12; ++i) servers.push_back(Add());
  auto expectAt = [&](const std::vector<RVHandle>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
      int hint = -1;
      ASSERT_EQ(manager->FindServerIndex(expected[i], &hint), 1) << i;
      EXPECT_EQ(hint, static_cast<int>(i));
    }
  };
  expectAt(servers);
  for (int gone : {7, 0, 9}) {  // indexes in the shrinking list
    int hint = -1;
    ASSERT_EQ(manager->DeleteServer(servers[gone], &hint), RV_OK);
    RVHandle deleted = servers[gone];
    servers.erase(servers.begin() + gone);
    hint = -1;
    EXPECT_EQ(manager->FindServerIndex(deleted, &hint), 0);
    expectAt(servers);
  }
  servers.push_back(Add());
  expectAt(servers);
  int hint = 3;
  EXPECT_EQ(manager->FindServerIndex(servers[5], &hint), 0) << "still bounded by the hint";
}

TEST_F(ManagerTest, ArrayGrowsAndShrinksInStepsOfFive) {
  std::vector<RVHandle> servers;
  for (int i = 0; i < 5; ++i) servers.push_back(Add());
  EXPECT_EQ(manager->GetCapacity(), 5);
  servers.push_back(Add());
  EXPECT_EQ(manager->GetCapacity(), 10);
  int hint = -1;
  ASSERT_EQ(manager->DeleteServer(servers.back(), &hint), RV_OK);
  EXPECT_EQ(manager->GetCapacity(), 5);
  EXPECT_EQ(manager->GetCount(), 5);
}

TEST_F(ManagerTest, WalksAreIndependent) {
  Add(), Add(), Add();
  int stopped = 0;
  MonitoredServerInfo* info = nullptr;
  ASSERT_EQ(manager->GetNext(&info, &stopped), RV_OK);
  delete info;  // a walk that stops after one server
  for (int walk = 0; walk < 2; ++walk) {
    int cursor = 0, seen = 0;
    for (;;) {
      ASSERT_EQ(manager->GetNext(&info, &cursor), RV_OK);
      if (!info) break;
      EXPECT_EQ(info->index, seen);
      ++seen;
      delete info;
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(cursor, 0);
  }
}

TEST_F(ManagerTest, BusyServerRefusesDeleteAndPluginChange) {
  fakes::Plugin* quake = AddPlugin("quake");
  AddPlugin("doom");
  RVHandle server = AddMonitored(quake);
  fakes::Data* data = DataOf(server);
  ASSERT_TRUE(data->busy) << "starting monitoring pings at once";

  // The text is chosen by reading the flags again; the last row's ping ends
  // between the two readings.
  struct Row {
    bool busy, web;
    int busyReads;
    const char* text;
  } rows[] = {
      {true, false, 0, "Can't Delete Server: \"Box\" is pinging and could not be deleted."},
      {false, true, 0, "Can't Delete Server: \"Box\" is parsing web templates and could not be deleted."},
      {true, false, 2, "Can't Delete Server: \"Box\" is in a state in which it could not be deleted."},
  };
  for (const Row& r : rows) {
    data->busy = r.busy;
    data->busyReadsLeft = r.busyReads;
    data->writingWeb = r.web;
    env.errors.clear();
    int hint = -1;
    EXPECT_EQ(manager->DeleteServer(server, &hint), RV_LOCKED);
    ASSERT_EQ(env.errors.size(), 1u);
    EXPECT_EQ(env.errors[0], r.text);
  }
  EXPECT_EQ(manager->GetCount(), 1);
  EXPECT_TRUE(env.Lines("delete-key").empty());

  data->busy = true;
  data->writingWeb = false;
  int hint = -1;
  IManagedPlugin* out = reinterpret_cast<IManagedPlugin*>(1);
  EXPECT_EQ(manager->AssignPlugin(server, &hint, RVHandle("doom"), &out), RV_LOCKED);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(SettingsOf(server)->pluginHandle, RVHandle("quake"));
  EXPECT_TRUE(env.Lines("remove-server").empty());

  data->busy = false;
  EXPECT_EQ(manager->DeleteServer(server, &hint), RV_OK);
  EXPECT_EQ(env.Lines("delete-key").size(), 1u);
  EXPECT_EQ(env.pool.size(), 250u) << "the tray icon id went back";
}

TEST_F(ManagerTest, PluginChangesAndRefusals) {
  fakes::Plugin* quake = AddPlugin("quake");
  RVHandle server = Add();
  int hint = -1;
  IManagedPlugin* out = nullptr;
  EXPECT_EQ(manager->StartMonitoring(server, &hint), RV_LOCKED) << "no plug-in";
  EXPECT_EQ(manager->RefreshNow(server, &hint), RV_PLUGIN_ERROR);
  EXPECT_EQ(manager->AssignPlugin(server, &hint, RVHandle("gone"), &out), RV_OUT_OF_RANGE);

  quake->addResult = RV_PLUGIN_ERROR;
  EXPECT_EQ(manager->AssignPlugin(server, &hint, RVHandle("quake"), &out), RV_PLUGIN_ERROR);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(SettingsOf(server)->pluginHandle, RVHandle("0"));
  EXPECT_EQ(SettingsOf(server)->type, L"");

  quake->addResult = 1;
  EXPECT_EQ(manager->AssignPlugin(server, &hint, RVHandle("quake"), &out), RV_OK);
  EXPECT_EQ(out, quake);
  EXPECT_EQ(SettingsOf(server)->type, L"Fake Game");
}

TEST_F(ManagerTest, UnassigningAMonitoredServerReturnsItsTrayIcon) {
  RVHandle server = AddMonitored(AddPlugin("quake"));
  DataOf(server)->busy = false;
  EXPECT_EQ(env.pool.size(), 249u);
  RVHandle found;
  int index = -1;
  EXPECT_EQ(manager->FindServerByIconId(2225, &found, &index), 1);
  EXPECT_EQ(found, server);

  int hint = -1;
  IManagedPlugin* out = nullptr;
  ASSERT_EQ(manager->AssignPlugin(server, &hint, RVHandle("0"), &out), RV_OK);
  EXPECT_EQ(env.pool.size(), 250u);
  EXPECT_EQ(env.Lines("remove-icon").size(), 1u);
  EXPECT_EQ(manager->EntryAt(0)->trayIconId, -1);
  EXPECT_EQ(manager->EntryAt(0)->timer, nullptr);
  EXPECT_EQ(manager->FindServerByIconId(2224, &found, &index), 0);
}

TEST_F(ManagerTest, TrayIdPoolLimitsMonitoring) {
  fakes::Plugin* quake = AddPlugin("quake");
  env.pool.resize(1);
  AddMonitored(quake);
  RVHandle second = AddWithPlugin("quake");
  int hint = -1;
  EXPECT_EQ(manager->StartMonitoring(second, &hint), RV_FAIL);
  EXPECT_FALSE(SettingsOf(second)->monitoring);
  EXPECT_FALSE(DataOf(second)->busy);
  // A server loaded or imported as monitored keeps no worker for it.
  EXPECT_EQ(quake->monitoredCalls, (std::vector<bool>{true, false}));
  EXPECT_TRUE(env.errors.empty());
}

// Resuming a server stored as monitored that cannot be: stored off and told
// by name, for the limit and for a server without a plug-in alike.
TEST_F(ManagerTest, ResumingWhatCannotBeMonitoredStoresItOffAndSaysWhy) {
  fakes::Plugin* quake = AddPlugin("quake");
  env.pool.resize(1);
  AddMonitored(quake);
  const RVHandle beyond = AddWithPlugin("quake");
  const RVHandle untyped = Add();
  for (RVHandle server : {beyond, untyped}) {
    SettingsOf(server)->monitoring = true;
    SettingsOf(server)->saved = false;
  }
  int hint = -1;
  EXPECT_EQ(manager->ResumeMonitoring(beyond, &hint), RV_FAIL);
  hint = -1;
  EXPECT_EQ(manager->ResumeMonitoring(untyped, &hint), RV_LOCKED);
  hint = -1;
  EXPECT_EQ(manager->ResumeMonitoring(RVHandle("nowhere"), &hint), RV_NOT_FOUND);
  for (RVHandle server : {beyond, untyped}) {
    EXPECT_FALSE(SettingsOf(server)->monitoring);
    EXPECT_TRUE(SettingsOf(server)->saved);
  }
  EXPECT_EQ(env.errors, (std::vector<std::string>{
                            "Error Starting Server: Server \"Box\" could not be set to monitor. There is a limit to "
                            "the number of servers that can be concurrently monitored",
                            "Error Starting Server: Server \"Box\" could not be set to monitor. It has no server type.",
                        }));
}

// The work after a ping, in order: buddies, alerts, timer, web pages.
TEST_F(ManagerTest, PingDoneWorkRunsInOrder) {
  RVHandle server = AddMonitored(AddPlugin("quake"));
  fakes::Settings* settings = SettingsOf(server);
  settings->buddyCheck = true;
  settings->webOutput = true;
  env.log.clear();

  int hint = -1;
  ASSERT_EQ(manager->OnPingDone(server, &hint), RV_OK);
  EXPECT_FALSE(DataOf(server)->busy);
  std::vector<std::string> first = {"begin-update",      "check-buddies",     "alert icons -1->3",
                                    "alert sound -1->3", "alert email -1->3", "web",
                                    "end-update"};
  EXPECT_EQ(env.log, first) << "the first check plays no buddy sound";

  env.log.clear();
  DataOf(server)->state = -3;
  ASSERT_EQ(manager->OnPingDone(server, &hint), RV_OK);
  std::vector<std::string> second = {"begin-update",      "check-buddies",     "sound join.wav",
                                     "sound left.wav",    "alert icons 3->-3", "alert sound 3->-3",
                                     "alert email 3->-3", "web",               "end-update"};
  EXPECT_EQ(env.log, second);

  // Switching buddy checking off and on again: the first check is quiet.
  settings->buddyCheck = false;
  manager->OnPingDone(server, &hint);
  settings->buddyCheck = true;
  env.log.clear();
  manager->OnPingDone(server, &hint);
  EXPECT_TRUE(env.Lines("sound").empty());

  // The timer is armed after the alerts and before the web pages: outside
  // the monitoring hours arming it hides the icon.
  settings->buddyCheck = false;
  settings->hours.enabled = true;  // noon to midnight
  env.minute = 9 * 60;
  env.log.clear();
  manager->OnPingDone(server, &hint);
  std::vector<std::string> outside = {"begin-update",       "alert icons -3->-3", "alert sound -3->-3",
                                      "alert email -3->-3", "hide-icon",          "web",
                                      "end-update"};
  EXPECT_EQ(env.log, outside);

  // A web thread still writing: no second one.
  DataOf(server)->writingWeb = true;
  env.log.clear();
  manager->OnPingDone(server, &hint);
  EXPECT_TRUE(env.Lines("web").empty());
}

TEST_F(ManagerTest, OldStateSurvivesStopAndStart) {
  RVHandle server = AddMonitored(AddPlugin("quake"));
  int hint = -1;
  manager->OnPingDone(server, &hint);
  ASSERT_EQ(manager->StopMonitoring(server, &hint), RV_OK);
  EXPECT_EQ(manager->EntryAt(0)->timer, nullptr);
  ASSERT_EQ(manager->StartMonitoring(server, &hint), RV_OK);
  env.log.clear();
  DataOf(server)->state = 5;
  manager->OnPingDone(server, &hint);
  EXPECT_EQ(env.Lines("alert icons"), std::vector<std::string>{"alert icons 3->5"});
}

// The plug-in host keeps a worker thread only for a monitored server: it is
// told of every start and stop.
TEST_F(ManagerTest, ThePluginLearnsWhenMonitoringStartsAndStops) {
  fakes::Plugin* plugin = AddPlugin("quake");
  RVHandle server = AddMonitored(plugin);
  int hint = -1;
  ASSERT_EQ(manager->StopMonitoring(server, &hint), RV_OK);
  ASSERT_EQ(manager->StartMonitoring(server, &hint), RV_OK);
  EXPECT_EQ(plugin->monitoredCalls, (std::vector<bool>{true, false, true}));
}

TEST_F(ManagerTest, ManualRefreshOfUnmonitoredServer) {
  AddPlugin("quake");
  RVHandle server = AddWithPlugin("quake");
  int hint = -1;
  SettingsOf(server)->webOutput = true;
  env.log.clear();
  ASSERT_EQ(manager->RefreshNow(server, &hint), RV_OK);
  EXPECT_EQ(env.Lines("ping"), (std::vector<std::string>{std::string("ping ") + static_cast<const char*>(server),
                                                         "ping-started"}));
  EXPECT_EQ(manager->RefreshNow(server, &hint), RV_OK);
  EXPECT_EQ(env.Lines("ping ").size(), 1u) << "busy: nothing more";
  manager->OnPingDone(server, &hint);
  EXPECT_TRUE(env.Lines("alert").empty());
  EXPECT_EQ(env.Lines("web").size(), 1u);
  EXPECT_EQ(manager->EntryAt(0)->timer, nullptr);
}

TEST_F(ManagerTest, TicksWhileSuspendedOrBusy) {
  RVHandle server = AddMonitored(AddPlugin("quake"));
  int hint = -1;
  env.log.clear();
  EXPECT_EQ(manager->OnTimerTick(server, &hint), RV_OK);
  EXPECT_TRUE(env.Lines("ping").empty()) << "busy";
  manager->OnPingDone(server, &hint);
  manager->SetSuspended(true);
  env.log.clear();
  EXPECT_EQ(manager->OnTimerTick(server, &hint), RV_OK);
  EXPECT_TRUE(env.Lines("ping").empty());
  EXPECT_NE(manager->EntryAt(0)->timer, nullptr);
  manager->SetSuspended(false);
  EXPECT_EQ(manager->TickServer(server, &hint), RV_OK);
  EXPECT_EQ(env.Lines("ping ").size(), 1u);
}

TEST_F(ManagerTest, OutsideMonitoringHoursHidesIconAndWaits) {
  AddPlugin("quake");
  RVHandle server = AddWithPlugin("quake");
  int hint = -1;
  SettingsOf(server)->hours.enabled = true;  // noon to midnight
  env.minute = 9 * 60;
  env.log.clear();
  ASSERT_EQ(manager->StartMonitoring(server, &hint), RV_OK);
  EXPECT_EQ(env.Lines("hide-icon").size(), 1u);
  EXPECT_TRUE(env.Lines("ping").empty());
  EXPECT_FALSE(DataOf(server)->busy);
}

// A tick already queued when its server is deleted finds nothing and only
// gives its message back.
TEST_F(ManagerTest, TickQueuedForDeletedServer) {
  std::vector<int> results;
  rvtest::Handler handler = [&](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
    if (msg != MultipleServerManager::kRefreshTimerMessage) return win::DefWindowProc(h, msg, w, l);
    auto* tick = reinterpret_cast<CTimerInfoMsg*>(w);
    tick->Retain();
    results.push_back(manager->OnTimerTick(tick->m_server, &tick->m_index));
    tick->Release();
    tick->Release();  // the reference the timer took for this message
    return 0;
  };
  env.window = rvtest::MakeHandlerWindow(&handler);
  AddPlugin("quake");
  RVHandle other = Add();
  RVHandle server = AddWithPlugin("quake");
  int hint = -1;
  ASSERT_EQ(manager->StartMonitoring(server, &hint), RV_OK);
  ASSERT_EQ(manager->OnPingDone(server, &hint), RV_OK);
  // A tick as the server's timer posts it, still queued when the server goes.
  auto* queued = new CTimerInfoMsg(server, hint);
  queued->Retain();  // the timer's reference, which the receiver drops
  ASSERT_TRUE(win::PostMessage(env.window, MultipleServerManager::kRefreshTimerMessage,
                               reinterpret_cast<win::WPARAM>(queued), 0));
  win::MSG msg;

  ASSERT_EQ(manager->DeleteServer(server, &hint), RV_OK);
  while (win::PeekMessage(&msg)) win::DispatchMessage(&msg);
  ASSERT_FALSE(results.empty());
  for (int rc : results) EXPECT_EQ(rc, RV_NOT_FOUND);
  hint = -1;
  EXPECT_EQ(manager->FindServerIndex(other, &hint), 1);
  win::DestroyWindow(env.window);
}

// Applying icon settings reloads the icon file and matches buddies again; the
// icon alert runs only for a monitored server, the only kind with tray icons.
TEST_F(ManagerTest, IconSettingsReachTheTrayOnlyWhileMonitored) {
  fakes::Plugin* quake = AddPlugin("quake");
  RVHandle idle = AddWithPlugin("quake");
  RVHandle watched = AddMonitored(quake);
  DataOf(watched)->busy = false;  // its first ping is over
  const struct {
    RVHandle server;
    std::vector<std::string> log;
  } rows[] = {
      {idle, {"begin-update", "check-buddies", "end-update"}},
      {watched, {"icon-file Default.rvicon", "begin-update", "check-buddies", "alert icons -1->-1", "end-update"}},
  };
  for (const auto& r : rows) {
    env.log.clear();
    int hint = -1;
    EXPECT_EQ(manager->ApplyIconSettings(r.server, &hint), RV_OK);
    EXPECT_EQ(env.log, r.log);
  }
  int hint = -1;
  EXPECT_EQ(manager->ApplyIconSettings(RVHandle("nobody"), &hint), RV_NOT_FOUND);
}

// A query holds the live data until it ends: Apply must not wait for it on
// the window's thread. The settings reach the tray at the ping-done.
TEST_F(ManagerTest, IconSettingsOfABusyServerWaitForItsPingDone) {
  fakes::Plugin* quake = AddPlugin("quake");
  RVHandle watched = AddMonitored(quake);
  ASSERT_TRUE(DataOf(watched)->busy) << "starting monitoring pings at once";
  env.log.clear();
  int hint = -1;
  EXPECT_EQ(manager->ApplyIconSettings(watched, &hint), RV_OK);
  EXPECT_TRUE(env.log.empty()) << "nothing touched while the query runs";

  ASSERT_EQ(manager->OnPingDone(watched, &hint), RV_OK);
  ASSERT_FALSE(env.log.empty());
  EXPECT_EQ(env.log.front(), "icon-file Default.rvicon");
  // Once applied, the next ping-done does not apply them again.
  DataOf(watched)->busy = true;
  env.log.clear();
  ASSERT_EQ(manager->OnPingDone(watched, &hint), RV_OK);
  EXPECT_TRUE(env.Lines("icon-file").empty());
}

// Rates up to the timing pane's largest (3550 weeks) never wrap into an
// interval of nothing, which would ping the server without a pause; nor do
// rates below the least a setting holds.
TEST(RefreshInterval, MillisecondsWithoutOverflow) {
  const struct {
    int seconds;
    int ms;
  } rows[] = {
      {10, 10000},
      {120, 120000},
      {86400, 86400000},                      // a day
      {2147483, 2147483000},                  // the longest that fits
      {2147484, INT_MAX},                     // just beyond
      {4 * 604800, INT_MAX},                  // four weeks
      {3550 * 604800, INT_MAX},               // the pane's largest
      {9, 10000},
      {0, 10000},
      {-5, 10000},
      {INT_MIN, 10000},
  };
  for (const auto& r : rows) EXPECT_EQ(MultipleServerManager::RefreshIntervalMs(r.seconds), r.ms) << r.seconds;
}

// A ping no worker took would never end in a ping-done: the server must not
// stay busy (never pinged again, never deletable), and the user hears of it.
// A tick whose ping did not start arms the timer again.
TEST_F(ManagerTest, PingThatNoWorkerTookLeavesTheServerFree) {
  int ticks = 0;
  rvtest::Handler handler = [&](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
    if (msg != MultipleServerManager::kRefreshTimerMessage) return win::DefWindowProc(h, msg, w, l);
    auto* tick = reinterpret_cast<CTimerInfoMsg*>(w);
    ++ticks;
    manager->OnTimerTick(tick->m_server, &tick->m_index);
    tick->Release();
    return 0;
  };
  env.window = rvtest::MakeHandlerWindow(&handler);
  fakes::Plugin* quake = AddPlugin("quake");
  quake->pingResult = RV_FAIL;
  RVHandle server = AddWithPlugin("quake");
  SettingsOf(server)->refreshRate = 0;  // taken as the least rate, 10 s
  int hint = -1;
  env.log.clear();
  ASSERT_EQ(manager->StartMonitoring(server, &hint), RV_OK);
  EXPECT_FALSE(DataOf(server)->busy);
  EXPECT_TRUE(env.Lines("ping-started").empty());
  ASSERT_FALSE(env.errors.empty());
  EXPECT_EQ(env.errors[0], "Plugin Error: \"Box\" could not be pinged.");

  // The failed start armed a tick; that tick's failed ping arms the next.
  ASSERT_TRUE(win::PumpMessagesUntil([&] { return ticks >= 1; }, std::chrono::seconds(60)));
  EXPECT_FALSE(DataOf(server)->busy);
  quake->pingResult = 1;
  ASSERT_TRUE(win::PumpMessagesUntil([&] { return DataOf(server)->busy; }, std::chrono::seconds(60)));
  EXPECT_EQ(env.Lines("ping-started").size(), 1u);

  DataOf(server)->busy = false;
  EXPECT_EQ(manager->DeleteServer(server, &hint), RV_OK);
  win::PumpPendingMessages();
  win::DestroyWindow(env.window);
}

// Server keys saved as monitored, with nothing else in them.
bool SaveMonitoredKeys(std::initializer_list<const wchar_t*> keys) {
  for (const wchar_t* key : keys) {
    QFRegTool reg;
    if (reg.OpenKey(key) != 0) return false;
    reg.AddDword(L"Monitoring", 1);
    reg.CloseKey();
  }
  return true;
}

// The server keys in the store, sorted.
std::vector<std::wstring> SavedServerKeys() {
  std::vector<std::wstring> keys;
  QFRegTool reg;
  if (reg.OpenKey(L"Servers") != 0) return keys;
  std::wstring name;
  while (reg.NextKey(name, 0) == 0) keys.push_back(name);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// Keys: one the handle cannot name (its leading space is trimmed) that
// cannot be read under its handle's key either, one with its plug-in, one
// whose plug-in is gone, one that cannot be read.
TEST(ServerManagerLoad, SavedServersWithBadKeysOrMissingPlugins) {
  TempRegistry registry;
  ASSERT_TRUE(SaveMonitoredKeys({L"Servers\\ bad", L"Servers\\good-1", L"Servers\\lost-2", L"Servers\\broken-3"}));
  fakes::Environment env;
  fakes::Plugin quake(&env.log, "quake");
  env.plugins.push_back(&quake);
  env.stored = {{"good-1", "quake"}, {"lost-2", "doom"}};
  env.storedMonitoring = true;
  env.failing = {"bad", "broken-3"};
  {
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    std::vector<std::string> names;
    for (int i = 0; i < manager.GetCount(); ++i)
      names.push_back(static_cast<const char*>(manager.EntryAt(i)->settings->GetServerHandle()));
    EXPECT_EQ(names, (std::vector<std::string>{"good-1", "lost-2"}));
    EXPECT_TRUE(manager.EntryAt(0)->settings->IsMonitoring());
    EXPECT_EQ(manager.EntryAt(0)->plugin, &quake);
    EXPECT_GT(manager.EntryAt(0)->trayIconId, 0);
    EXPECT_FALSE(manager.EntryAt(1)->settings->IsMonitoring());
    EXPECT_EQ(manager.EntryAt(1)->plugin, nullptr);
    EXPECT_EQ(static_cast<fakes::Settings*>(manager.EntryAt(1)->settings)->type, L"");
  }
  std::vector<std::string> expected = {
      "Warning: Could not find the plugin for server \"Box\". It was reset to have no plugin.",
      "Registry Error: At least one server contained registry errors and was deleted."};
  EXPECT_EQ(env.errors, expected);
  EXPECT_EQ(SavedServerKeys(), (std::vector<std::wstring>{L"good-1", L"lost-2"}));
}

// A key that cannot be read where nothing can be written (the loading runs
// inside a read scope, whose writes are refused as a store that is only
// read refuses them): it stays, and no message says it was deleted.
TEST(ServerManagerLoad, AServerNotReadIsNotCalledDeletedWhenNothingWasWritten) {
  TempRegistry registry;
  ASSERT_TRUE(SaveMonitoredKeys({L"Servers\\good-1", L"Servers\\broken-3"}));
  fakes::Environment env;
  fakes::Plugin quake(&env.log, "quake");
  env.plugins.push_back(&quake);
  env.stored = {{"good-1", "quake"}};
  env.failing = {"broken-3"};
  {
    win::RegReadTransaction onlyRead;
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    EXPECT_EQ(manager.GetCount(), 1);
  }
  EXPECT_EQ(env.errors, (std::vector<std::string>{
                            "Registry Error: At least one server could not be read from the settings and is not "
                            "shown. It was left in the settings as it is."}));
  EXPECT_EQ(SavedServerKeys(), (std::vector<std::wstring>{L"broken-3", L"good-1"}));
}

// A start with no servers reads the store and writes nothing to it: no
// empty list is made.
TEST(ServerManagerLoad, NoServersStoredMakesNoList) {
  TempRegistry registry;
  fakes::Environment env;
  {
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    EXPECT_EQ(manager.GetCount(), 0);
  }
  QFRegTool reg;
  EXPECT_EQ(reg.OpenExistingKey(L"Servers"), win::ERROR_FILE_NOT_FOUND);
}

// A server whose plug-in is not loaded is reset and saved so when its
// plug-in is simply gone, also while another plug-in's file was refused;
// when its own file was refused, it is shown without it, but its settings
// keep the assignment.
TEST(ServerManagerLoad, AServerOfARefusedPluginFileKeepsItsStoredPlugin) {
  struct Case {
    std::set<std::string> refused;
    bool kept;
    std::string warning;
  };
  const std::string missing =
      "Warning: Could not find the plugin for server \"Box\". It was reset to have no plugin.";
  const Case cases[] = {
      {{}, false, missing},
      {{"quake"}, false, missing},
      {{"quake", "doom"}, true,
       "Warning: Could not find the plugin for server \"Box\": a plugin file refused at this start may hold the "
       "plugin (see the Plugin Errors). The server is shown without a plugin and is not monitored until the file "
       "loads again; its settings are kept."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused.size());
    TempRegistry registry;
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(L"Servers\\lost-2"), 0);
    reg.CloseKey();
    fakes::Environment env;
    env.stored = {{"lost-2", "doom"}};
    env.storedMonitoring = true;
    env.refusedPlugins = c.refused;
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    ASSERT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(manager.EntryAt(0)->plugin, nullptr);
    auto* settings = static_cast<fakes::Settings*>(manager.EntryAt(0)->settings);
    EXPECT_EQ(settings->kept, c.kept);
    EXPECT_EQ(settings->saved, !c.kept);
    EXPECT_FALSE(settings->monitoring);
    EXPECT_EQ(env.errors, std::vector<std::string>{c.warning});
  }
}

// The servers of a refused plug-in file get one warning for that file, which
// it names, with their count; a server whose plug-in is simply gone keeps
// its own warning.
TEST(ServerManagerLoad, TheServersOfARefusedFileGetOneWarningWithTheirCount) {
  TempRegistry registry;
  fakes::Environment env;
  const std::pair<const char*, int> servers[] = {{"doom", 5}, {"hexen", 1}, {"quake", 2}, {"gone", 1}};
  for (const auto& [plugin, count] : servers) {
    for (int i = 0; i < count; ++i) {
      const std::string key = std::string(plugin) + "-" + std::to_string(i);
      QFRegTool reg;
      ASSERT_EQ(reg.OpenKey((L"Servers\\" + win::Utf8ToWide(key)).c_str()), 0);
      reg.CloseKey();
      env.stored[key] = plugin;
    }
  }
  env.refusedPlugins = {"doom", "hexen", "quake"};
  // The file of "quake" tells no GUID.
  env.refusedFiles = {{"doom", "/opt/rv/plugins/Doom.rvplugin"}, {"hexen", "/opt/rv/plugins/Hexen.rvplugin"}};
  env.refusedWhy = {{"doom", "The plugin file /opt/rv/plugins/Doom.rvplugin is refused. At an earlier start, it hung "
                             "in AddServer.\r\nIts servers are shown without a plugin.\r\nTo have it tried again..."},
                    {"hexen", "The File \"Hexen.rvplugin\" \r\ndoes not appear to be a valid plugin."}};
  MultipleServerManager manager(&env);
  ASSERT_EQ(manager.LoadServers(), RV_OK);
  ASSERT_EQ(manager.GetCount(), 9);
  const std::string shown = " shown without a plugin and are not monitored until the file loads again; their "
                            "settings are kept.";
  EXPECT_EQ(env.errors,
            (std::vector<std::string>{
                "Warning: Could not find the plugin for server \"Box\". It was reset to have no plugin.",
                "Warning: Could not find the plugin for server \"Box\" and 1 other server: a plugin file refused at "
                "this start may hold the plugin (see the Plugin Errors). The 2 servers are" + shown,
                "Warning: Could not find the plugin for server \"Box\" and 4 other servers: the plugin file "
                "/opt/rv/plugins/Doom.rvplugin is refused at this start (see the Plugin Error). The 5 servers are" +
                    shown,
                "Warning: Could not find the plugin for server \"Box\": the plugin file /opt/rv/plugins/Hexen.rvplugin "
                "is refused at this start (see the Plugin Error). The server is shown without a plugin and is not "
                "monitored until the file loads again; its settings are kept."}));
  // Each kept its plug-in in the store.
  int kept = 0;
  for (int i = 0; i < manager.GetCount(); ++i)
    kept += static_cast<fakes::Settings*>(manager.EntryAt(i)->settings)->kept ? 1 : 0;
  EXPECT_EQ(kept, 8);
  // Each says why on its own pane (its status line), where that stays once
  // the warning's window is closed: the refusal's words on one line.
  const std::map<std::string, std::wstring> status = {
      {"doom", L"Not monitored: The plugin file /opt/rv/plugins/Doom.rvplugin is refused. At an earlier start, it hung "
               L"in AddServer. Its servers are shown without a plugin. To have it tried again..."},
      {"hexen", L"Not monitored: The File \"Hexen.rvplugin\" does not appear to be a valid plugin."},
      {"quake", L"Not monitored: its plugin was not found, and a plugin file refused at this start may hold it."},
      {"gone", L""}};
  for (int i = 0; i < manager.GetCount(); ++i) {
    const std::string key = static_cast<const char*>(manager.EntryAt(i)->settings->GetServerHandle());
    SCOPED_TRACE(key);
    EXPECT_EQ(static_cast<fakes::Data*>(manager.EntryAt(i)->data)->status, status.at(key.substr(0, key.find('-'))));
  }
}

// Saved monitored servers beyond the free tray-icon ids: the rest load
// unmonitored, saved so, each with its own report.
TEST(ServerManagerLoad, MonitoredServersBeyondTheIconIdsAreSetToNotMonitor) {
  TempRegistry registry;
  for (const wchar_t* key : {L"Servers\\one-1", L"Servers\\two-2", L"Servers\\three-3"}) {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(key), 0);
    reg.CloseKey();
  }
  fakes::Environment env;
  fakes::Plugin quake(&env.log, "quake");
  env.plugins.push_back(&quake);
  env.stored = {{"one-1", "quake"}, {"two-2", "quake"}, {"three-3", "quake"}};
  env.storedMonitoring = true;
  env.pool.resize(1);
  {
    MultipleServerManager manager(&env);
    ASSERT_EQ(manager.LoadServers(), RV_OK);
    ASSERT_EQ(manager.GetCount(), 3);
    EXPECT_TRUE(manager.EntryAt(0)->settings->IsMonitoring());
    // Only the one that can be monitored ever had a worker thread.
    EXPECT_EQ(quake.addedMonitored, (std::vector<bool>{true, false, false}));
    for (int i : {1, 2}) {
      auto* settings = static_cast<fakes::Settings*>(manager.EntryAt(i)->settings);
      EXPECT_FALSE(settings->monitoring) << i;
      EXPECT_TRUE(settings->saved) << i;
      EXPECT_EQ(manager.EntryAt(i)->timer, nullptr) << i;
    }
  }
  const std::string text =
      "Error Starting Server: Server \"Box\" could not be set to monitor. There is a limit to the number of "
      "servers that can be concurrently monitored";
  EXPECT_EQ(env.errors, (std::vector<std::string>{text, text}));
}

// An import loads every server before it starts any: only as many stored
// as monitored get a worker thread (and an icon id kept for their start) as
// ids are left; an id kept by a server that went before its start is free
// again for the next.
TEST(ServerManagerLoad, ServersLoadedAsMonitoredKeepWorkersOnlyForTheIdsLeft) {
  TempRegistry registry;
  fakes::Environment env;
  fakes::Plugin quake(&env.log, "quake");
  env.plugins.push_back(&quake);
  env.stored = {{"one-1", "quake"}, {"two-2", "quake"}, {"three-3", "quake"}};
  env.storedMonitoring = true;
  env.pool.resize(2);
  MultipleServerManager manager(&env);
  for (const wchar_t* key : {L"one-1", L"two-2", L"three-3"}) ASSERT_EQ(manager.LoadServer(key, nullptr), RV_OK);
  EXPECT_EQ(quake.addedMonitored, (std::vector<bool>{true, true, false}));
  EXPECT_TRUE(env.pool.empty());

  const int kept = manager.EntryAt(0)->reservedIconId;
  int hint = 0;
  ASSERT_EQ(manager.DeleteServer(manager.EntryAt(0)->settings->GetServerHandle(), &hint), RV_OK);
  EXPECT_EQ(env.pool, std::vector<int>{kept});
  for (int i : {0, 1}) {
    hint = i;
    EXPECT_EQ(manager.StartMonitoring(manager.EntryAt(i)->settings->GetServerHandle(), &hint), RV_OK) << i;
  }
  EXPECT_EQ(manager.EntryAt(1)->trayIconId, kept);
  EXPECT_TRUE(env.pool.empty());
}

}  // namespace
