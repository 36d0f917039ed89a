// The program itself, started twice over: a second instance tells the first
// and ends; the first leaves its lock behind it free.
#include "support/TempDir.h"
#include "win/instance.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <spawn.h>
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
  EXPECT_EQ(RunProgram({}), 0);
  EXPECT_EQ(RunProgram({"-plgpath=/nowhere at all", "-RegServer"}), 0);
  EXPECT_EQ(RunProgram({"/UnregServer"}), 0);
  win::SingleInstance after(kName);
  EXPECT_EQ(after.Claim(), win::InstanceClaim::First);
}

}  // namespace
