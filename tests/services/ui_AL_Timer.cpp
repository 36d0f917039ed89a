// The timer beside a running GUI: its messages reach a window of the GUI
// thread through the Qt loop, and its message boxes are shown there.
#include "RVServices/AL_Timer.h"

#include "support/qt_pump.h"
#include "win/module.h"
#include "win/prompter.h"
#include "win/sync.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace {

// The message the timer is set up to post to window.
constexpr win::UINT WM_RV_REFRESH_TIMER = 2124;
// Counts those messages. The window belongs to this thread, so the count rises while the Qt loop
// is pumped.
int g_received = 0;

win::LRESULT ReceiverProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == WM_RV_REFRESH_TIMER) {
    ++g_received;
    return 0;
  }
  return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

TEST(TimerOnGui, MessagesAndBoxesReachTheGuiThread) {
  win::WNDCLASS wc;
  wc.lpfnWndProc = &ReceiverProc;
  wc.hInstance = win::GetModuleHandle(nullptr);
  wc.lpszClassName = L"ALTimerGuiReceiver";
  ASSERT_NE(0, win::RegisterClass(&wc));
  win::HWND window = win::CreateWindow(L"ALTimerGuiReceiver", L"", wc.hInstance);
  ASSERT_NE(nullptr, window);
  // Records each question, with the thread that asked it, instead of showing a box.
  auto prompter = std::make_shared<win::ScriptedPrompter>();
  win::SetPrompter(prompter);

  {
    AL_Timer timer;
    ASSERT_EQ(RV_OK, timer.Init(10, window, WM_RV_REFRESH_TIMER, nullptr));
    ASSERT_EQ(RV_OK, timer.Start());
    // Pumps the Qt loop until the first message arrives. Leaving the block destroys the timer
    // before the next one starts.
    EXPECT_TRUE(QtPumpUntil([] { return g_received == 1; }, 30000));
  }

  AL_Timer crashing;
  // The hook throws on the timer's thread, which makes the timer ask its crash question on the GUI
  // thread.
  crashing.SetPostHookForTest([] { throw std::runtime_error("boom"); });
  ASSERT_EQ(RV_OK, crashing.Init(10, window, WM_RV_REFRESH_TIMER, nullptr));
  ASSERT_EQ(RV_OK, crashing.Start());
  ASSERT_TRUE(QtPumpUntil([&] { return !prompter->Questions().empty(); }, 30000));
  auto asked = prompter->Questions();
  EXPECT_EQ(L"!!!Timer Thread Crashed!!!", asked[0].text);
  EXPECT_EQ(win::GetCurrentThreadId(), asked[0].threadId);  // shown on the GUI thread
  // After the crash, Stop reports failure.
  EXPECT_EQ(RV_FAIL, crashing.Stop());

  win::DestroyWindow(window);
  win::SetPrompter(nullptr);
}
