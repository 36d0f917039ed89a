// The per-server ping workers: the hand-over (never waiting), RVHM_PINGDONE, extenders
// pinged after the plug-in, stopping a busy worker, a ping that throws, and
// a worker that does not end in time.
#include "PluginHostFixture.h"

#include "plugins/ServerPluginExtender.h"
#include "support/ChildProcess.h"
#include "win/sync.h"

#include <algorithm>
#include <atomic>
#include <thread>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_PingWorker {

namespace {

const std::string kValid = "RVTestValid.rvplugin";
constexpr auto kLong = std::chrono::seconds(30);

class PingWorkerTest : public PluginHostTest {
 protected:
  int Done(const TestServer& server, win::LPARAM flags) const {
    return static_cast<int>(std::count_if(pingsDone.begin(), pingsDone.end(), [&](const PingDone& d) {
      return d.copy == server.handle && d.flags == flags;
    }));
  }
};

TEST_F(PingWorkerTest, PingReturnsBeforeTheQueryAndDoneArrivesAfterIt) {
  auto plugin = Plugin(kValid);
  TestServer server(L"block");
  ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
  PluginRecorder::Get().CloseGate();
  EXPECT_EQ(plugin->Ping(&server.handle), RV_OK);  // while the query still waits
  ASSERT_TRUE(PluginRecorder::Get().WaitBlocked(1, kLong));
  win::PumpPendingMessages();
  EXPECT_EQ(Done(server, RV_PINGDONE_COMPLETE), 0);
  // The hand-over never waits for the worker: a ping handed to it while it
  // is still blocked in the last one returns at once, and runs after it.
  EXPECT_EQ(plugin->Ping(&server.handle), RV_OK);
  EXPECT_TRUE(Lines(kValid, "ping-end").empty());
  PluginRecorder::Get().OpenGate();
  ASSERT_TRUE(Pump([&] { return Done(server, RV_PINGDONE_COMPLETE) == 2; }));
  const RVHandle* first = pingsDone.back().server;

  // The same worker and record serve the next ping.
  ASSERT_EQ(plugin->Ping(&server.handle), RV_OK);
  ASSERT_TRUE(Pump([&] { return Done(server, RV_PINGDONE_COMPLETE) == 3; }));
  EXPECT_EQ(pingsDone.back().server, first);
  EXPECT_EQ(Lines(kValid, "ping-end").size(), 3u);
  EXPECT_EQ(plugin->RemoveServer(&server.handle), RV_OK);
}

TEST_F(PingWorkerTest, ExtendersThatWantPingsArePingedAfterThePluginBeforeDone) {
  auto pinged = std::make_unique<ServerPluginExtender>(L"RVTestExtPingMenu.rvpluginex", FixturePluginFolder());
  auto notPinged = std::make_unique<ServerPluginExtender>(L"RVTestExtMenuZero.rvpluginex", FixturePluginFolder());
  auto plugin = Plugin(kValid);
  plugin->AddExtender(pinged.get());
  plugin->AddExtender(notPinged.get());
  TestServer server(L"bad address");  // the query fails at once
  ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
  ASSERT_EQ(plugin->Ping(&server.handle), RV_OK);
  std::size_t linesAtDone = 0;
  ASSERT_TRUE(Pump([&] {
    linesAtDone = PluginRecorder::Get().Lines().size();
    return Done(server, RV_PINGDONE_COMPLETE) == 1;
  }));
  std::vector<std::string> lines = PluginRecorder::Get().Lines();
  auto pluginEnd = std::find(lines.begin(), lines.end(), kValid + ": ping-end bad address");
  auto extenderPing = std::find(lines.begin(), lines.end(), "RVTestExtPingMenu.rvpluginex: ping " + server.Text());
  ASSERT_NE(pluginEnd, lines.end());
  ASSERT_NE(extenderPing, lines.end());
  EXPECT_LT(pluginEnd, extenderPing);
  EXPECT_LT(static_cast<std::size_t>(extenderPing - lines.begin()), linesAtDone);
  EXPECT_TRUE(Lines("RVTestExtMenuZero.rvpluginex", "ping").empty());
  // Both extenders got the server and lose it with it.
  plugin->RemoveServer(&server.handle);
  EXPECT_EQ(Lines("RVTestExtMenuZero.rvpluginex", "remove"), std::vector<std::string>{"remove " + server.Text()});
}

TEST_F(PingWorkerTest, StoppingABusyWorkerLetsThePingFinishBeforeThePluginLetsGo) {
  auto plugin = Plugin(kValid);
  TestServer server(L"block interim");
  ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
  PluginRecorder::Get().CloseGate();
  ASSERT_EQ(plugin->Ping(&server.handle), RV_OK);
  ASSERT_TRUE(PluginRecorder::Get().WaitBlocked(1, kLong));
  // The ping goes on once the removal is under way, and sends an interim
  // result to this thread on its way: the removal must handle it.
  std::atomic<bool> removing{false};
  std::thread opener([&] {
    while (!removing) std::this_thread::yield();
    win::Sleep(50);
    PluginRecorder::Get().OpenGate();
  });
  removing = true;
  EXPECT_EQ(plugin->RemoveServer(&server.handle), RV_OK);
  opener.join();
  EXPECT_EQ(Done(server, RV_PINGDONE_INTERIM), 1);
  std::vector<std::string> lines = Lines(kValid);
  auto end = std::find(lines.begin(), lines.end(), "ping-end block interim");
  auto release = std::find(lines.begin(), lines.end(), "release block interim");
  ASSERT_NE(end, lines.end());
  ASSERT_NE(release, lines.end());
  EXPECT_LT(end, release);
  // The ping's own RVHM_PINGDONE still finds its record.
  ASSERT_TRUE(Pump([&] { return Done(server, RV_PINGDONE_COMPLETE) == 1; }));
}

// Threads follow what is monitored or queried: a monitored server's worker
// comes with it (a refresh pass creates no threads) and every ping reuses
// it; a server that is not monitored has none until it is pinged, and its
// worker ends once the ping is done.
TEST_F(PingWorkerTest, OnlyAMonitoredServerKeepsAWorkerThread) {
  auto plugin = Plugin(kValid);
  const int before = ThreadCount();

  TestServer idle(L"bad address");  // the query fails at once
  ASSERT_EQ(plugin->AddServer(&idle.handle, idle.settings, idle.data), RV_OK);
  EXPECT_EQ(ThreadCount(), before);
  for (int ping = 1; ping <= 2; ++ping) {
    ASSERT_EQ(plugin->Ping(&idle.handle), RV_OK);
    ASSERT_TRUE(Pump([&] { return Done(idle, RV_PINGDONE_COMPLETE) == ping; }));
    EXPECT_TRUE(Pump([&] { return ThreadCount() == before; })) << ping;
  }

  TestServer monitored(L"bad address");
  monitored.settings->StartMonitoring();
  ASSERT_EQ(plugin->AddServer(&monitored.handle, monitored.settings, monitored.data), RV_OK);
  EXPECT_EQ(ThreadCount(), before + 1);
  for (int ping = 1; ping <= 2; ++ping) {
    ASSERT_EQ(plugin->Ping(&monitored.handle), RV_OK);
    ASSERT_TRUE(Pump([&] { return Done(monitored, RV_PINGDONE_COMPLETE) == ping; }));
  }
  EXPECT_EQ(ThreadCount(), before + 1);
  // No longer monitored: the idle worker goes; monitored again, it is back.
  monitored.settings->StopMonitoring();
  plugin->SetMonitored(&monitored.handle, false);
  EXPECT_TRUE(Pump([&] { return ThreadCount() == before; }));
  monitored.settings->StartMonitoring();
  plugin->SetMonitored(&monitored.handle, true);
  EXPECT_EQ(ThreadCount(), before + 1);
  ASSERT_EQ(plugin->Ping(&monitored.handle), RV_OK);
  ASSERT_TRUE(Pump([&] { return Done(monitored, RV_PINGDONE_COMPLETE) == 3; }));

  EXPECT_EQ(plugin->RemoveServer(&monitored.handle), RV_OK);
  EXPECT_EQ(plugin->RemoveServer(&idle.handle), RV_OK);
  EXPECT_TRUE(Pump([&] { return ThreadCount() == before; }));
}

// A server no longer monitored: its worker has the plug-in let go of what it
// kept for the next query, on that worker (the thread that owns it), after a
// ping that runs and before the worker ends or the server is released. A
// server with no worker has nothing kept and is not asked.
TEST_F(PingWorkerTest, NoLongerMonitoredThePluginLetsGoOnTheWorker) {
  auto plugin = Plugin(kValid);
  const int before = ThreadCount();
  const std::string told = "unmonitored block on a worker";
  for (const bool busy : {false, true}) {
    SCOPED_TRACE(busy ? "ping running" : "idle");
    PluginRecorder::Get().Clear();
    TestServer server(L"block");
    server.settings->StartMonitoring();
    ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
    if (busy) PluginRecorder::Get().CloseGate();
    ASSERT_EQ(plugin->Ping(&server.handle), RV_OK);
    if (busy)
      ASSERT_TRUE(PluginRecorder::Get().WaitBlocked(1, kLong));
    else
      ASSERT_TRUE(Pump([&] { return Done(server, RV_PINGDONE_COMPLETE) == 1; }));
    server.settings->StopMonitoring();
    plugin->SetMonitored(&server.handle, false);
    if (busy) {
      EXPECT_TRUE(Lines(kValid, "unmonitored").empty());
      PluginRecorder::Get().OpenGate();
    }
    ASSERT_TRUE(Pump([&] { return !Lines(kValid, "unmonitored").empty() && ThreadCount() == before; }));
    EXPECT_EQ(Lines(kValid, "unmonitored"), std::vector<std::string>{told});
    std::vector<std::string> lines = Lines(kValid);
    EXPECT_LT(std::find(lines.begin(), lines.end(), "ping-end block"), std::find(lines.begin(), lines.end(), told));

    // Monitored and unticked again at once, then removed: told before the
    // release, whatever the worker was doing.
    server.settings->StartMonitoring();
    plugin->SetMonitored(&server.handle, true);
    server.settings->StopMonitoring();
    plugin->SetMonitored(&server.handle, false);
    EXPECT_EQ(plugin->RemoveServer(&server.handle), RV_OK);
    lines = Lines(kValid);
    const auto release = std::find(lines.begin(), lines.end(), "release block");
    ASSERT_NE(release, lines.end());
    EXPECT_EQ(std::count(lines.begin(), release, told), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), told), 2);
    EXPECT_TRUE(Pump([&] { return ThreadCount() == before; }));
  }

  // Never monitored, never pinged: no worker, nothing to tell.
  PluginRecorder::Get().Clear();
  TestServer idle(L"bad address");
  ASSERT_EQ(plugin->AddServer(&idle.handle, idle.settings, idle.data), RV_OK);
  plugin->SetMonitored(&idle.handle, false);
  EXPECT_EQ(plugin->RemoveServer(&idle.handle), RV_OK);
  EXPECT_TRUE(Lines(kValid, "unmonitored").empty());
}

TEST_F(PingWorkerTest, AThrowingPingLeavesOneReportAndStillEnds) {
  auto plugin = Plugin("RVTestThrows.rvplugin");
  TestServer server(L"127.0.0.1", 1, 1, L"Thrower");
  ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
  ASSERT_EQ(plugin->Ping(&server.handle), RV_OK);
  ASSERT_TRUE(Pump([&] { return Done(server, RV_PINGDONE_COMPLETE) == 1; }));
  Settle();
  std::vector<ErrorEntry> entries = ErrorEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].title, L"Plugin Error");
  EXPECT_EQ(entries[0].text,
            L"A error occured in an unknown plugin while pinging \"Thrower\". This may cause a greater plugin crash.");
  // The update was closed by the throw: what it wrote is published, and
  // another thread can open the next one.
  EXPECT_EQ(server.data->GetStatusText(), L"Half written");
  std::thread writer([&] {
    server.data->BeginUpdate();
    server.data->EndUpdate();
  });
  writer.join();
  EXPECT_EQ(plugin->RemoveServer(&server.handle), RV_OK);
}

TEST_F(PingWorkerTest, AWorkerThatDoesNotStopInTimeIsLeftToEndOnItsOwn) {
  ServerPlugin::SetWorkerGrace(100);
  TestServer server(L"block", 1, 0);
  const int before = ThreadCount();
  {
    auto plugin = Plugin(kValid);
    ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
    PluginRecorder::Get().CloseGate();
    ASSERT_EQ(plugin->Ping(&server.handle), RV_OK);
    ASSERT_TRUE(PluginRecorder::Get().WaitBlocked(1, kLong));
    EXPECT_EQ(plugin->RemoveServer(&server.handle), RV_PLUGIN_ERROR);
    std::vector<ErrorEntry> entries = ErrorEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, L"An error occured in the plugin RVTestValid.rvplugin.\r\nPlease contact the Author.");
    // The plug-in was not told while its ping runs.
    EXPECT_TRUE(Lines(kValid, "release").empty());
    EXPECT_FALSE(plugin->HasServer(server.handle));
    PluginRecorder::Get().OpenGate();
    EXPECT_TRUE(Pump([&] { return ThreadCount() == before; }));
  }
  // Teardown freed the record the plug-in kept; no ping was reported done.
  EXPECT_EQ(Lines(kValid, "release"), std::vector<std::string>{"release block"});
  Settle();
  EXPECT_EQ(Done(server, RV_PINGDONE_COMPLETE), 0);
}

// A server whose worker was given up on, as it is removed or as every
// worker was stopped at a quit, is removed from neither the plug-in nor its
// extender: each keeps it until teardown. A server whose worker stopped is
// removed from both. In a child: a worker still held once every worker was
// stopped keeps the library loaded to the process's end.
TEST_F(PingWorkerTest, AServerWhoseWorkerWasGivenUpOnIsRemovedFromBothOrNeither) {
  const std::string extenderFile = "RVTestExtMessages.rvpluginex";
  for (const bool atQuit : {false, true}) {
    SCOPED_TRACE(atQuit ? "every worker stopped, as at a quit" : "given up on as it is removed");
    const std::string told = RunInChild(
        [&]() -> std::string {
          ServerPlugin::SetWorkerGrace(100);
          PluginRecorder::Get().Clear();
          auto extender =
              std::make_unique<ServerPluginExtender>(win::Utf8ToWide(extenderFile), FixturePluginFolder());
          auto plugin = Plugin(kValid);
          plugin->AddExtender(extender.get());
          TestServer held(L"block", 1, 0), stopped(L"bad address", 1, 0);
          for (TestServer* server : {&held, &stopped})
            if (plugin->AddServer(&server->handle, server->settings, server->data) != RV_OK) return "not added";
          PluginRecorder::Get().CloseGate();
          if (plugin->Ping(&held.handle) != RV_OK || !PluginRecorder::Get().WaitBlocked(1, kLong))
            return "not pinged";
          std::string out;
          const auto remove = [&] {
            out += std::to_string(plugin->RemoveServer(&held.handle)) + " " +
                   std::to_string(plugin->RemoveServer(&stopped.handle));
          };
          if (atQuit) {
            out += plugin->StopAllWorkers() ? "all stopped, " : "one left, ";
            plugin->RemovingAtEnd(remove);
          } else {
            remove();
          }
          const auto name = [&](const std::string& line) {
            const std::string server = line.substr(line.find(' ') + 1);
            return server == held.Text() ? "held" : server == stopped.Text() ? "stopped" : server;
          };
          for (const std::string& line : Lines(kValid, "release")) out += "; plug-in: " + line;
          for (const std::string& line : Lines(extenderFile, "remove")) out += "; extender: remove " + name(line);
          return out;
        },
        60);
    EXPECT_EQ(told, std::string(atQuit ? "one left, " : "") +
                        "-5 1; plug-in: release bad address; extender: remove stopped");
  }
}

}  // namespace

}  // namespace test_PingWorker
