// The timer: one message per Start, pause and resume on the clock, the
// reference each posted message carries, a post that crashes, and many
// timers served by the one timer thread.
#include "RVServices/AL_Timer.h"

#include "win/module.h"
#include "win/prompter.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
  std::chrono::steady_clock::time_point at;
};
std::vector<Received> g_received;
std::function<void(int payload)> g_onReceived;  // runs after a message is recorded

// The receiver's side of the contract: read the object, then release it.
win::LRESULT ReceiverProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == WM_RV_REFRESH_TIMER) {
    auto* object = reinterpret_cast<AL_Timer_MessageBase*>(wParam);
    const int payload = object ? static_cast<TimerMessage*>(object)->payload : 0;
    g_received.push_back({msg, payload, lParam, std::chrono::steady_clock::now()});
    if (object) object->Release();
    if (g_onReceived) g_onReceived(payload);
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
    g_onReceived = nullptr;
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
    g_onReceived = nullptr;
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

namespace {

std::size_t ThreadsOfProcess() {
  std::size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++n;
  }
  return n;
}

// A timer with a message object whose payload names it.
struct NamedTimer {
  NamedTimer(int name, int intervalMs, win::HWND window) : message(new TimerMessage) {
    message->payload = name;
    EXPECT_EQ(RV_OK, timer.Init(intervalMs, window, WM_RV_REFRESH_TIMER, message));
  }
  TimerMessage* message;  // the timer holds a reference
  AL_Timer timer;
};

// Blocks the timer thread inside one post until released.
struct PostGate {
  std::atomic<bool> entered{false};
  std::atomic<bool> open{false};
  void Hold() {
    entered = true;
    while (!open) std::this_thread::sleep_for(1ms);
  }
  bool WaitEntered() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!entered && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    return entered;
  }
};

}  // namespace

TEST_F(TimerTest, ManyTimersShareOneThread) {
  { NamedTimer warmUp(0, kHour, window); }  // the timer thread exists from here on
  const std::size_t before = ThreadsOfProcess();
  constexpr int kTimers = 250;
  std::vector<std::unique_ptr<NamedTimer>> timers;
  for (int i = 1; i <= kTimers; ++i) timers.push_back(std::make_unique<NamedTimer>(i, 5, window));
  for (auto& t : timers) ASSERT_EQ(RV_OK, t->timer.Start());
  EXPECT_EQ(before, ThreadsOfProcess());
  ASSERT_TRUE(PumpUntilReceived(kTimers));
  std::vector<int> seen;
  for (const auto& r : g_received) seen.push_back(r.payload);
  std::sort(seen.begin(), seen.end());
  for (int i = 0; i < kTimers; ++i) ASSERT_EQ(i + 1, seen[i]);
  PumpFor(50ms);
  EXPECT_EQ(static_cast<std::size_t>(kTimers), g_received.size());  // one shot each
  timers.clear();
  EXPECT_EQ(0, TimerMessage::alive.load());
}

// Deadlines, not the order of the timers' creation, decide; equal
// intervals post in the order they were armed.
TEST_F(TimerTest, MessagesComeInDeadlineOrder) {
  std::vector<std::unique_ptr<NamedTimer>> timers;
  for (int i = 0; i < 12; ++i) timers.push_back(std::make_unique<NamedTimer>(i, 40, window));
  NamedTimer late(100, kHour, window);
  ASSERT_EQ(RV_OK, late.timer.Start());  // armed first, due last
  const std::vector<int> order = {7, 2, 11, 0, 5, 9, 1, 10, 3, 8, 6, 4};
  for (int i : order) ASSERT_EQ(RV_OK, timers[i]->timer.Start());
  ASSERT_TRUE(PumpUntilReceived(order.size()));
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], g_received[i].payload);
}

// A timer due while the thread is busy posting another one posts nothing
// once it is stopped or deleted; a command on the timer whose post is in
// flight returns only after that post.
TEST_F(TimerTest, StopAndDeleteWhileDue) {
  PostGate gate;
  NamedTimer busy(1, 0, window);
  busy.timer.SetPostHookForTest([&] { gate.Hold(); });
  NamedTimer stopped(2, 0, window);
  auto* deleted = new NamedTimer(3, 0, window);
  NamedTimer restarted(4, 0, window);
  struct Opener {  // a failed assertion must not leave the timer thread held
    PostGate& gate;
    ~Opener() { gate.open = true; }
  } opener{gate};

  ASSERT_EQ(RV_OK, busy.timer.Start());
  ASSERT_TRUE(gate.WaitEntered());
  ASSERT_EQ(RV_OK, stopped.timer.Start());  // all three due now, queued behind the busy post
  ASSERT_EQ(RV_OK, deleted->timer.Start());
  ASSERT_EQ(RV_OK, restarted.timer.Start());
  EXPECT_EQ(RV_OK, stopped.timer.Stop());
  delete deleted;
  EXPECT_EQ(RV_OK, restarted.timer.SetNewTime(kHour));
  EXPECT_EQ(RV_OK, restarted.timer.Start());  // re-armed for an hour instead

  auto stop = std::async(std::launch::async, [&] { return busy.timer.Stop(); });
  EXPECT_EQ(std::future_status::timeout, stop.wait_for(50ms));  // waits for the post
  gate.open = true;
  ASSERT_EQ(std::future_status::ready, stop.wait_for(30s));
  EXPECT_EQ(RV_OK, stop.get());
  ASSERT_TRUE(PumpUntilReceived(1));
  PumpFor(100ms);
  ASSERT_EQ(1u, g_received.size());
  EXPECT_EQ(1, g_received[0].payload);
  EXPECT_EQ(3, TimerMessage::alive.load());  // the deleted timer's object is gone
}

// Start on a running timer arms a full interval from then on.
TEST_F(TimerTest, StartAgainResetsTheDeadline) {
  constexpr auto kInterval = 300ms;
  NamedTimer t(1, static_cast<int>(kInterval.count()), window);
  ASSERT_EQ(RV_OK, t.timer.Start());
  std::this_thread::sleep_for(150ms);
  const auto restarted = std::chrono::steady_clock::now();
  ASSERT_EQ(RV_OK, t.timer.Start());
  ASSERT_TRUE(PumpUntilReceived(1));
  EXPECT_GE(g_received[0].at, restarted + kInterval);
  PumpFor(100ms);
  EXPECT_EQ(1u, g_received.size());
}

// The owner re-arms from its message handler (as a monitored server does
// after each refresh), and a post hook may command its own timer from the
// timer thread without deadlocking it.
TEST_F(TimerTest, TimerRestartedByItsOwnMessageOrPost) {
  NamedTimer byHandler(1, 5, window);
  int restarts = 0;
  g_onReceived = [&](int payload) {
    if (payload == 1 && ++restarts < 5) {
      EXPECT_EQ(RV_OK, byHandler.timer.Start());
    }
  };
  ASSERT_EQ(RV_OK, byHandler.timer.Start());
  ASSERT_TRUE(PumpUntilReceived(5));
  g_onReceived = nullptr;

  NamedTimer byHook(2, 5, window);
  std::atomic<int> posts{0};
  byHook.timer.SetPostHookForTest([&] {
    if (++posts == 1) {
      EXPECT_EQ(RV_OK, byHook.timer.Start());
    }
  });
  ASSERT_EQ(RV_OK, byHook.timer.Start());
  ASSERT_TRUE(PumpUntilReceived(7));
  PumpFor(100ms);
  EXPECT_EQ(7u, g_received.size());
  EXPECT_EQ(2, posts.load());
}
