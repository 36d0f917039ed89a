// The thread timer: one message per Start, pause and resume on the clock,
// the reference each posted message carries, and a thread that crashes.
#include "RVServices/AL_Timer.h"

#include "win/module.h"
#include "win/prompter.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr win::UINT WM_RV_REFRESH_TIMER = 2124;
constexpr int kHour = 3600 * 1000;

class TimerMessage : public AL_Timer_MessageBase {
 public:
  static std::atomic<int> alive;
  TimerMessage() { ++alive; }
  int payload = 42;

 protected:
  ~TimerMessage() override { --alive; }
};
std::atomic<int> TimerMessage::alive{0};

struct Received {
  win::UINT message;
  int payload;
  win::LPARAM lParam;
};
std::vector<Received> g_received;

// The receiver's side of the contract: read the object, then release it.
win::LRESULT ReceiverProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == WM_RV_REFRESH_TIMER) {
    auto* object = reinterpret_cast<AL_Timer_MessageBase*>(wParam);
    g_received.push_back({msg, object ? static_cast<TimerMessage*>(object)->payload : 0, lParam});
    if (object) object->Release();
    return 0;
  }
  return win::DefWindowProc(hwnd, msg, wParam, lParam);
}

std::atomic<std::uint64_t> g_now{1000000};
std::uint64_t FakeClock() { return g_now.load(); }

class TimerTest : public testing::Test {
 protected:
  void SetUp() override {
    g_received.clear();
    static bool registered = false;
    if (!registered) {
      win::WNDCLASS wc;
      wc.lpfnWndProc = &ReceiverProc;
      wc.hInstance = win::GetModuleHandle(nullptr);
      wc.lpszClassName = L"ALTimerTestReceiver";
      ASSERT_NE(0, win::RegisterClass(&wc));
      registered = true;
    }
    window = win::CreateWindow(L"ALTimerTestReceiver", L"", win::GetModuleHandle(nullptr));
    ASSERT_NE(nullptr, window);
    prompter = std::make_shared<win::ScriptedPrompter>();
    win::SetPrompter(prompter);
  }
  void TearDown() override {
    if (win::IsWindow(window)) win::DestroyWindow(window);
    win::SetPrompter(nullptr);
  }

  bool PumpUntilReceived(std::size_t count) {
    return win::PumpMessagesUntil([&] { return g_received.size() >= count; }, 30s);
  }
  // Absence can only be seen by waiting a while; slowness never fails it.
  void PumpFor(std::chrono::milliseconds time) {
    win::PumpMessagesUntil([] { return false; }, time);
  }
  bool MessageQueued() {
    win::MSG msg;
    return win::PeekMessage(&msg, false);
  }

  win::HWND window = nullptr;
  std::shared_ptr<win::ScriptedPrompter> prompter;
};

}  // namespace

TEST_F(TimerTest, CommandsBeforeInit) {
  AL_Timer timer;
  EXPECT_EQ(RV_NOT_INITIALIZED, timer.Start());
  EXPECT_EQ(RV_NOT_INITIALIZED, timer.Stop());
  EXPECT_EQ(RV_NOT_INITIALIZED, timer.Pause());
  EXPECT_EQ(RV_NOT_INITIALIZED, timer.Resume());
  EXPECT_EQ(RV_OK, timer.SetNewTime(1000));
  ASSERT_EQ(RV_OK, timer.Init(kHour, window, WM_RV_REFRESH_TIMER, nullptr));
  EXPECT_EQ(RV_FAIL, timer.Init(10, window, WM_RV_REFRESH_TIMER, nullptr));
  EXPECT_EQ(RV_OK, timer.Stop());
}

TEST_F(TimerTest, OneMessagePerStart) {
  auto* message = new TimerMessage;
  {
    AL_Timer timer;
    ASSERT_EQ(RV_OK, timer.Init(20, window, WM_RV_REFRESH_TIMER, message));
    PumpFor(100ms);
    EXPECT_TRUE(g_received.empty());  // Init leaves it stopped

    ASSERT_EQ(RV_OK, timer.Start());
    ASSERT_TRUE(PumpUntilReceived(1));
    EXPECT_EQ(42, g_received[0].payload);
    EXPECT_EQ(0, g_received[0].lParam);
    PumpFor(200ms);
    EXPECT_EQ(1u, g_received.size());  // one shot

    ASSERT_EQ(RV_OK, timer.Start());  // re-armed by the owner
    ASSERT_TRUE(PumpUntilReceived(2));
    // A pause after the expiry finds no time spent and posts nothing more.
    EXPECT_EQ(RV_OK, timer.Pause());
    PumpFor(100ms);
    EXPECT_EQ(2u, g_received.size());

    EXPECT_EQ(RV_OK, timer.SetNewTime(kHour));
    EXPECT_EQ(1, TimerMessage::alive.load());
  }
  EXPECT_EQ(0, TimerMessage::alive.load());  // the timer's reference was the last
}

TEST_F(TimerTest, SetNewTimeStopsAndTakesEffectAtTheNextStart) {
  AL_Timer timer;
  ASSERT_EQ(RV_OK, timer.Init(kHour, window, WM_RV_REFRESH_TIMER, nullptr));
  ASSERT_EQ(RV_OK, timer.Start());
  ASSERT_EQ(RV_OK, timer.SetNewTime(20));
  PumpFor(200ms);
  EXPECT_TRUE(g_received.empty());
  ASSERT_EQ(RV_OK, timer.Start());
  EXPECT_TRUE(PumpUntilReceived(1));
}

TEST_F(TimerTest, PauseKeepsTheRemainingTime) {
  AL_Timer timer;
  timer.SetClockForTest(&FakeClock);
  ASSERT_EQ(RV_OK, timer.Init(kHour, window, WM_RV_REFRESH_TIMER, nullptr));
  ASSERT_EQ(RV_OK, timer.Start());
  g_now += kHour - 30;  // all but 30 ms of the hour have passed
  ASSERT_EQ(RV_OK, timer.Pause());
  PumpFor(100ms);
  EXPECT_TRUE(g_received.empty());  // paused
  ASSERT_EQ(RV_OK, timer.Resume());
  EXPECT_TRUE(PumpUntilReceived(1));  // after the 30 ms left, not an hour
}

TEST_F(TimerTest, PauseWithNoTimeLeftPostsAtOnce) {
  AL_Timer timer;
  timer.SetClockForTest(&FakeClock);
  ASSERT_EQ(RV_OK, timer.Init(kHour, window, WM_RV_REFRESH_TIMER, nullptr));
  ASSERT_EQ(RV_OK, timer.Start());
  g_now += 2 * kHour;
  ASSERT_EQ(RV_OK, timer.Pause());
  ASSERT_TRUE(PumpUntilReceived(1));
  // Nothing remains: a resume runs a full interval again.
  ASSERT_EQ(RV_OK, timer.Resume());
  PumpFor(100ms);
  EXPECT_EQ(1u, g_received.size());
}

TEST_F(TimerTest, StopForgetsTheTimeSpent) {
  AL_Timer timer;
  timer.SetClockForTest(&FakeClock);
  ASSERT_EQ(RV_OK, timer.Init(kHour, window, WM_RV_REFRESH_TIMER, nullptr));
  ASSERT_EQ(RV_OK, timer.Start());
  g_now += kHour - 30;
  ASSERT_EQ(RV_OK, timer.Pause());
  ASSERT_EQ(RV_OK, timer.Stop());
  ASSERT_EQ(RV_OK, timer.Resume());  // a full hour, not the 30 ms
  PumpFor(200ms);
  EXPECT_TRUE(g_received.empty());
}

// The message object outlives its timer while a message that carries it is
// still queued.
TEST_F(TimerTest, DeletedTimerWithAMessageStillQueued) {
  auto* message = new TimerMessage;
  auto* timer = new AL_Timer;
  ASSERT_EQ(RV_OK, timer->Init(10, window, WM_RV_REFRESH_TIMER, message));
  ASSERT_EQ(RV_OK, timer->Start());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!MessageQueued() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(MessageQueued());
  EXPECT_EQ(RV_OK, timer->Stop());  // does not recall what is queued
  delete timer;
  EXPECT_EQ(1, TimerMessage::alive.load());  // held by the queued message
  ASSERT_TRUE(PumpUntilReceived(1));
  EXPECT_EQ(42, g_received[0].payload);
  EXPECT_EQ(0, TimerMessage::alive.load());
}

// A post that fails gives its reference back at once.
TEST_F(TimerTest, FailedPostReleasesItsReference) {
  auto* message = new TimerMessage;
  std::atomic<int> posts{0};
  {
    AL_Timer timer;
    timer.SetPostHookForTest([&] { ++posts; });
    ASSERT_EQ(RV_OK, timer.Init(10, window, WM_RV_REFRESH_TIMER, message));
    win::DestroyWindow(window);
    ASSERT_EQ(RV_OK, timer.Start());
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (posts.load() == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(1, posts.load());
  }  // the thread has ended, and with it the post
  EXPECT_EQ(0, TimerMessage::alive.load());
}

TEST_F(TimerTest, CrashedThreadReportsAndCommandsDoNotHang) {
  auto* message = new TimerMessage;
  auto* timer = new AL_Timer;
  timer->SetPostHookForTest([] { throw std::runtime_error("boom"); });
  ASSERT_EQ(RV_OK, timer->Init(10, window, WM_RV_REFRESH_TIMER, message));
  ASSERT_EQ(RV_OK, timer->Start());
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (prompter->Questions().empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  auto asked = prompter->Questions();
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(L"!!!Timer Thread Crashed!!!", asked[0].text);
  EXPECT_EQ(L"Timer", asked[0].caption);

  auto commands = std::async(std::launch::async, [timer] {
    EXPECT_EQ(RV_FAIL, timer->Start());
    EXPECT_EQ(RV_FAIL, timer->Pause());
    EXPECT_EQ(RV_FAIL, timer->Resume());
    delete timer;
  });
  if (commands.wait_for(60s) != std::future_status::ready) {
    std::fprintf(stderr, "a command waits forever after the crash\n");
    std::_Exit(1);
  }
  commands.get();
  PumpFor(50ms);
  EXPECT_TRUE(g_received.empty());
  EXPECT_EQ(0, TimerMessage::alive.load());
}
