// The program itself, started twice over: a second instance tells the first
// and ends; the first comes forward, closes in order on a termination
// request and leaves its lock behind it free.
#include "RVServices/QFRegTool.h"
#include "support/TempDir.h"
#include "win/instance.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <thread>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr const wchar_t* kName = L"Ravensight 3 Startup Mutex";

class Startup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Ok());
    setenv("XDG_RUNTIME_DIR", m_folder.Path().c_str(), 1);
    setenv("RAVENSIGHT_REGISTRY", (m_folder / "registry.db").c_str(), 1);
  }

  // The program's exit code, -1 when it did not end normally.
  int RunProgram(std::vector<std::string> arguments) {
    const char* bin = std::getenv("RV_BIN_DIR");
    std::string exe = std::string(bin ? bin : ".") + "/ravensight";
    arguments.insert(arguments.begin(), exe);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // Starts the program and returns once it holds the instance lock (its
  // socket is there); -1 when it could not be started.
  pid_t StartProgram() {
    const char* bin = std::getenv("RV_BIN_DIR");
    std::string exe = std::string(bin ? bin : ".") + "/ravensight";
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
    const auto socket = m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.sock";
    for (int i = 0; i < 3000 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
  }
  // The exit code after a termination request, -1 when it did not end
  // normally.
  static int Terminate(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  static long Stored(const wchar_t* name) {
    QFRegTool reg;
    unsigned long value = 0;
    long rc = reg.OpenKey();
    if (rc == 0) rc = reg.GetDword(name, value);
    reg.CloseKey();
    return rc == 0 ? static_cast<long>(value) : -1;
  }
  static bool WaitForStored(const wchar_t* name, long value) {
    for (int i = 0; i < 3000; ++i) {
      win::RegCloseStore();
      if (Stored(name) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TempDir m_folder{"rvstartup"};
};

std::atomic<int> g_signals{0};
win::LRESULT CountingProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  if (msg == win::RegisterWindowMessage(L"Ravensight 3 Startup Message")) ++g_signals;
  return win::DefWindowProc(hwnd, msg, wp, lp);
}

TEST_F(Startup, ASecondInstanceTellsTheFirstAndEnds) {
  win::WNDCLASS wc;
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = L"StartupTestWindow";
  win::RegisterClass(&wc);
  win::HWND window = win::CreateWindow(L"StartupTestWindow", L"", nullptr);
  ASSERT_NE(window, nullptr);
  {
    win::SingleInstance first(kName);
    ASSERT_EQ(first.Claim(), win::InstanceClaim::First);
    ASSERT_TRUE(first.Listen(window, win::RegisterWindowMessage(L"Ravensight 3 Startup Message")));
    EXPECT_EQ(RunProgram({}), 0);
    EXPECT_TRUE(win::PumpMessagesUntil([] { return g_signals == 1; }, std::chrono::seconds(60)));
  }
  win::DestroyWindow(window);
}

TEST_F(Startup, StartsAndEndsCleanlyAndGivesTheLockUp) {
  pid_t pid = StartProgram();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(Terminate(pid), 0);
  // The main window went through its destruction: its place is stored.
  win::RegCloseStore();
  EXPECT_NE(Stored(L"MainWindowTop"), -1);
  EXPECT_EQ(RunProgram({"-plgpath=/nowhere at all", "-RegServer"}), 0);
  EXPECT_EQ(RunProgram({"/UnregServer"}), 0);
  win::SingleInstance after(kName);
  EXPECT_EQ(after.Claim(), win::InstanceClaim::First);
}

TEST_F(Startup, ASecondStartShowsTheHiddenFirstInstance) {
  // A first run brings the settings to the current layout; then the window
  // is set to start hidden.
  pid_t first = StartProgram();
  ASSERT_GT(first, 0);
  ASSERT_EQ(Terminate(first), 0);
  win::RegCloseStore();
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(), 0);
    ASSERT_EQ(reg.AddDword(L"ShowMainDialog", 0), 0);
  }
  win::RegCloseStore();
  pid_t pid = StartProgram();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(RunProgram({}), 0);
  // The first instance shows its window, which it records.
  EXPECT_TRUE(WaitForStored(L"ShowMainDialog", 1));
  EXPECT_EQ(Terminate(pid), 0);
}

}  // namespace
