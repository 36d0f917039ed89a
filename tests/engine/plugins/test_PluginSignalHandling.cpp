// The program's handling of SIGTERM, SIGINT and SIGHUP is its own: a plug-in
// that changes it, blocks the signals on the thread that called it, or arms
// a timer, in any call (as it is loaded, in its init, as a server is added
// or pinged, as it is unloaded) gets it set back on that thread (the timer
// ended) once the program keeps its handling, and is reported once. Without
// kept handling the change stays.
#include "PluginHostFixture.h"

#include "plugins/MultiplePluginManager.h"
#include "plugins/SignalHandlingCheck.h"

#include <sys/time.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

void ProgramHandler(int) {}

struct sigaction Current(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return now;
}

bool AlarmArmed() {
  struct itimerval value {};
  getitimer(ITIMER_REAL, &value);
  return value.it_value.tv_sec != 0 || value.it_value.tv_usec != 0;
}

// What the plug-in left, one word per signal: "program", "ignored",
// "default" or "other"; then "alarm" when a timer is armed.
std::string Handling() {
  std::string out;
  for (int signal : kSignals) {
    const struct sigaction now = Current(signal);
    out += now.sa_handler == ProgramHandler ? "program "
           : now.sa_handler == SIG_IGN      ? "ignored "
           : now.sa_handler == SIG_DFL      ? "default "
                                            : "other ";
  }
  return out + (AlarmArmed() ? "alarm" : "no alarm");
}

class PluginSignalHandlingTest : public PluginHostTest {
 protected:
  void SetUp() override {
    PluginHostTest::SetUp();
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      struct sigaction action {};
      action.sa_handler = ProgramHandler;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_RESTART;
      sigaction(kSignals[i], &action, &m_before[i]);
    }
    setenv("RVTEST_SIGNALS_PID", std::to_string(getpid()).c_str(), 1);
    m_folder.Copy("../signals/RVTestTakesSignals.rvplugin", "signals.rvplugin");
  }
  void TearDown() override {
    win::ForgetSignalHandling();
    MultiplePluginManager::DestroyInstance();
    alarm(0);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &m_before[i], nullptr);
    unsetenv("RVTEST_SIGNALS_PID");
    unsetenv("RVTEST_SIGNALS_AT");
    PluginHostTest::TearDown();
  }
  void Load() { MultiplePluginManager::GetInstance()->LoadPluginsFromFolder(m_folder.Folder(), false); }
  static bool Loaded() { return MultiplePluginManager::GetInstance()->GetPlugins().size() == 1; }
  static std::size_t Reports() {
    std::size_t count = 0;
    for (const ErrorEntry& entry : ErrorEntries())
      if (entry.text.find(L"\"signals.rvplugin\" changed how Ravensight handles a request to end") !=
          std::wstring::npos)
        ++count;
    return count;
  }

  ScratchFolder m_folder;

 private:
  struct sigaction m_before[std::size(kSignals)] = {};
};

TEST_F(PluginSignalHandlingTest, AChangeAtLoadInitOrUnloadIsSetBackAndTheAlarmEnded) {
  // The scan loads each plug-in, reads what it is and unloads it; a server
  // added later loads it again, and the quit unloads it.
  for (const char* at : {"load", "init", "unload"}) {
    SCOPED_TRACE(at);
    ClearErrorLog();
    setenv("RVTEST_SIGNALS_AT", at, 1);
    win::KeepSignalHandling();
    Load();
    ASSERT_TRUE(Loaded()) << "a trial refused it, or it did not load";
    EXPECT_EQ(Handling(), "program program program no alarm");
    EXPECT_EQ(Reports(), 1u);
    ServerPlugin* plugin = MultiplePluginManager::GetInstance()->GetPlugins()[0];
    ASSERT_EQ(plugin->Load(), RV_OK);
    EXPECT_EQ(Handling(), "program program program no alarm");
    ASSERT_EQ(plugin->Unload(), RV_OK);
    EXPECT_EQ(Handling(), "program program program no alarm");
    MultiplePluginManager::DestroyInstance();
    EXPECT_EQ(Handling(), "program program program no alarm");
    win::ForgetSignalHandling();
  }
}

TEST_F(PluginSignalHandlingTest, WithoutKeptHandlingTheChangeStaysForATrialToSee) {
  setenv("RVTEST_SIGNALS_AT", "init", 1);
  Load();
  ASSERT_TRUE(Loaded());
  EXPECT_EQ(Handling(), "ignored default other alarm");
  EXPECT_EQ(Reports(), 0u);
}

// A timer of the program's own, armed before it kept its handling, is the
// program's: a load leaves it alone.
TEST_F(PluginSignalHandlingTest, ATimerArmedBeforeTheHandlingWasKeptIsLeftAlone) {
  struct sigaction ownAlarm {};
  ownAlarm.sa_handler = ProgramHandler;
  sigemptyset(&ownAlarm.sa_mask);
  struct sigaction before {};
  sigaction(SIGALRM, &ownAlarm, &before);
  alarm(900);
  win::KeepSignalHandling();
  Load();
  ASSERT_TRUE(Loaded());
  EXPECT_TRUE(AlarmArmed());
  EXPECT_EQ(Reports(), 0u);
  alarm(0);
  sigaction(SIGALRM, &before, nullptr);
}

bool ResetHand(int signal) { return (Current(signal).sa_flags & SA_RESETHAND) != 0; }

bool Blocked(int signal) {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// Whatever the later calls change is set back after each of them, on the
// thread that made it (a ping on its worker), and told once; the removals
// at the end are set back after the run: one look for the run (counted),
// as for a single removal.
TEST_F(PluginSignalHandlingTest, AChangeInAnyLaterCallIsSetBackAndReportedOnce) {
  struct Case {
    const char* fixture;
    const char* change;
    bool removedAtEnd = false;
  };
  const Case cases[] = {
      {"crashing/RVTestResetHandAdd.rvplugin", "it changed the handling of SIGTERM"},
      {"crashing/RVTestResetHandPing.rvplugin", "it changed the handling of SIGTERM"},
      {"crashing/RVTestBlocksTerm.rvplugin", "it blocked SIGTERM on the thread that called it"},
      {"crashing/RVTestArmsAlarm.rvplugin", "it armed a timer (alarm or setitimer)"},
      {"crashing/RVTestResetHandRemove.rvplugin", "it changed the handling of SIGTERM", true},
  };
  win::KeepSignalHandling();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    ClearErrorLog();
    {
      std::unique_ptr<ServerPlugin> plugin = Plugin(c.fixture);
      ASSERT_TRUE(plugin->IsValid());
      TestServer server(L"127.0.0.1");
      server.settings->StartMonitoring();
      ASSERT_EQ(plugin->AddServer(&server.handle, server.settings, server.data, true), RV_OK);
      for (int ping = 0; ping < 3; ++ping) {
        pingsDone.clear();
        ASSERT_EQ(plugin->Ping(&server.handle), RV_OK);
        ASSERT_TRUE(Pump([this] { return !pingsDone.empty(); }));
        EXPECT_EQ(Handling(), "program program program no alarm");
        EXPECT_FALSE(ResetHand(SIGTERM));
        EXPECT_FALSE(Blocked(SIGTERM));
      }
      server.settings->StopMonitoring();
      plugin->SetMonitored(&server.handle, false);
      unsigned long looks = SignalHandlingCheck::Looks();
      if (c.removedAtEnd) {
        TestServer other(L"127.0.0.1");
        ASSERT_EQ(plugin->AddServer(&other.handle, other.settings, other.data, false), RV_OK);
        looks = SignalHandlingCheck::Looks();
        plugin->RemovingAtEnd([&] {
          EXPECT_EQ(plugin->RemoveServer(&server.handle), RV_OK);
          EXPECT_EQ(plugin->RemoveServer(&other.handle), RV_OK);
        });
      } else {
        EXPECT_EQ(plugin->RemoveServer(&server.handle), RV_OK);
      }
      EXPECT_EQ(SignalHandlingCheck::Looks() - looks, 1u);
      EXPECT_EQ(Handling(), "program program program no alarm");
      EXPECT_FALSE(ResetHand(SIGTERM));
    }
    Settle();
    std::vector<std::wstring> reports;
    for (const ErrorEntry& entry : ErrorEntries())
      if (entry.text.find(L"changed how Ravensight handles a request to end") != std::wstring::npos)
        reports.push_back(entry.text);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(L"\"" + win::Utf8ToWide(c.fixture) + L"\""), std::wstring::npos);
    EXPECT_NE(reports[0].find(L"(" + win::Utf8ToWide(c.change) + L")"), std::wstring::npos);
  }
}

}  // namespace
