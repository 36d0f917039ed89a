// The program's handling of SIGTERM, SIGINT and SIGHUP is its own: a plug-in
// that changes it, or arms alarm(), as it is loaded, in its init or as it is
// unloaded gets it set back (the timer ended) once the program keeps its
// handling; the change is reported where the plug-in loads. Without kept
// handling (a trial helper) the change stays for the helper to see.
#include "PluginHostFixture.h"

#include "plugins/MultiplePluginManager.h"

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

}  // namespace
