// A ping worker that quitting gives up on (held in the plug-in's or in an
// extender's ping past the stops' shared bound) still runs once its ping
// returns: the plug-in, its extender list and lock, and the extenders stay
// for it, and the program is to end without running destructors. A test
// program of its own: what is kept stays to the end of the process.
#include "PluginHostFixture.h"

#include "plugins/MultiplePluginManager.h"
#include "win/shutdown.h"

// A namespace of its own: the folder's test files compile as one unit.
namespace test_WorkerLeftAtQuit {

namespace {

const std::string kValid = "RVTestValid.rvplugin";
const RVHandle kValidGuid("5a1d0c2e-0000-4000-8000-00000000000a");
constexpr auto kLong = std::chrono::seconds(30);

class WorkerLeftAtQuitTest : public PluginHostTest {
 protected:
  void TearDown() override {
    win::EndShutdown();
    PluginHostTest::TearDown();
  }
};

TEST_F(WorkerLeftAtQuitTest, WhatAWorkerGivenUpOnCanReachIsKeptUntilItEnds) {
  const struct {
    const char* what;
    std::string extender;
    const wchar_t* address;
    // The extender's lines once the worker was let go.
    std::vector<std::string> extenderPings;
  } cases[] = {
      // Given up on before it reaches the extenders: it skips them.
      {"held in the plug-in's ping", "RVTestExtPingMenu.rvpluginex", L"block", {}},
      // Given up on while it walks the extender list and runs an extender.
      {"held in an extender's ping", "RVTestExtBlockPing.rvpluginex", L"bad address", {"ping", "ping-end"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder folder;
    folder.Copy(kValid, kValid);
    folder.Copy(c.extender, c.extender);
    PluginRecorder::Get().Clear();
    const int before = ThreadCount();
    MultiplePluginManager* manager = MultiplePluginManager::GetInstance();
    manager->LoadPluginsFrom(folder.Folder());
    ServerPlugin* plugin = manager->FindPlugin(kValidGuid);
    ASSERT_NE(plugin, nullptr);
    ASSERT_EQ(plugin->GetExtenders().size(), 1u);
    TestServer server(c.address, 1, 600);
    ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data), RV_OK);
    PluginRecorder::Get().CloseGate();
    ASSERT_EQ(plugin->Ping(&server.handle), RV_OK);
    ASSERT_TRUE(PluginRecorder::Get().WaitBlocked(1, kLong));

    // Quit: the stops do not wait for the gate (the bound is 2 s; the limit
    // here only has to hold on a loaded machine).
    const std::size_t teardowns = Lines(kValid, "teardown").size();
    win::BeginShutdown();
    const auto start = std::chrono::steady_clock::now();
    MultiplePluginManager::DestroyInstance();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(MultiplePluginManager::WorkersLeftRunning());

    // Let go, the worker finishes over what was kept and ends.
    PluginRecorder::Get().OpenGate();
    EXPECT_TRUE(Pump([&] { return ThreadCount() == before; }));
    Settle();
    std::vector<std::string> extenderPings;
    for (const std::string& line : Lines(c.extender, "ping")) extenderPings.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(extenderPings, c.extenderPings);
    // The plug-in was not torn down under its worker.
    EXPECT_EQ(Lines(kValid, "teardown").size(), teardowns);
    win::EndShutdown();
  }
}

}  // namespace

}  // namespace test_WorkerLeftAtQuit
