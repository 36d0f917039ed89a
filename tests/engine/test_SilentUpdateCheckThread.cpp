/*
 * Tests a background thread that waits on an injected clock for the chosen check interval, runs a
 * check through an injected service when the wait ends or CheckNow is called, and then waits
 * again. The fake clock records each wait's length and ends a wait only when the thread wakes it
 * or the test calls Expire. The fake service counts checks, can hold a check open until it is
 * cancelled, and lets the test wait on those counts. SetInterval and CheckNow wake the current
 * wait; destroying the thread cancels a running check and drops a queued one.
 */
#include "update/SilentUpdateCheckThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;
// Upper bound on every wait in these tests, so a hang fails instead of blocking forever.
constexpr auto kPatience = 30s;

// A clock whose waits end only when woken or when the test expires them.
class FakeClock : public UpdateClock {
 public:
  // Records ms, then polls every 5 ms under the thread's own lock until woken holds (true) or
  // Expire was called (false); exchange clears the flag, so one Expire ends exactly one wait.
  bool WaitForWake(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   win::DWORD ms, const std::function<bool()>& woken) override {
    {
      std::lock_guard g(m_mutex);
      m_waits.push_back(ms);
    }
    m_changed.notify_all();
    for (;;) {
      if (woken()) return true;
      if (m_expire.exchange(false)) return false;
      // wait_for releases the caller's lock while sleeping, so other threads can take it in the
      // meantime.
      wake.wait_for(lock, 5ms);
    }
  }
  void Expire() { m_expire = true; }
  // The length of the n-th wait (1-based) once it has begun; 0 when it does not.
  win::DWORD Turn(size_t n) {
    std::unique_lock l(m_mutex);
    // Gives up after kPatience and returns 0.
    if (!m_changed.wait_for(l, kPatience, [&] { return m_waits.size() >= n; })) return 0;
    return m_waits[n - 1];
  }
  size_t Turns() {
    std::lock_guard g(m_mutex);
    return m_waits.size();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<win::DWORD> m_waits;
  std::atomic<bool> m_expire{false};
};

// Counts checks; a held service keeps a check running until released or
// cancelled.
class FakeService : public IUpdateService {
 public:
  // Records the window, then, while held, polls every 5 ms until released or cancelled; once a
  // cancel has been seen it stays recorded.
  void Check(win::HWND window, const std::function<bool()>& cancelled) override {
    std::unique_lock l(m_mutex);
    ++m_checks;
    m_windows.push_back(window);
    m_changed.notify_all();
    while (m_held && !cancelled()) {
      m_changed.wait_for(l, 5ms);
    }
    m_sawCancel = m_sawCancel || cancelled();
  }
  void Hold(bool held) {
    std::lock_guard g(m_mutex);
    m_held = held;
    m_changed.notify_all();
  }
  bool WaitForChecks(int n) {
    std::unique_lock l(m_mutex);
    return m_changed.wait_for(l, kPatience, [&] { return m_checks >= n; });
  }
  int Checks() {
    std::lock_guard g(m_mutex);
    return m_checks;
  }
  win::HWND LastWindow() {
    std::lock_guard g(m_mutex);
    return m_windows.empty() ? nullptr : m_windows.back();
  }
  bool SawCancel() {
    std::lock_guard g(m_mutex);
    return m_sawCancel;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_checks = 0;
  bool m_held = false;
  bool m_sawCancel = false;
  std::vector<win::HWND> m_windows;
};

struct Rig {
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<FakeService> service = std::make_shared<FakeService>();
  // Members are built in declaration order, so the thread is created after its fakes and
  // destroyed, and so stopped, before them.
  std::unique_ptr<SilentUpdateCheckThread> thread =
      std::make_unique<SilentUpdateCheckThread>(service, clock);
};

TEST(SilentUpdateCheckThread, IntervalChoicesSetTheWait) {
  Rig rig;
  // Before any interval is set, the thread waits with INFINITE and GetLastInterval is -1.
  EXPECT_EQ(rig.clock->Turn(1), win::INFINITE);
  EXPECT_EQ(rig.thread->GetLastInterval(), -1);
  struct Case {
    int choice;
    win::DWORD wait;
  };
  // Monthly and choice 5 both give 2'147'483'647 ms, the largest int. Each SetInterval ends the
  // current wait and starts a new one, so the turn count rises by one per case.
  const Case cases[] = {
      {UPDATE_INTERVAL_DAILY, 86'400'000u},    {UPDATE_INTERVAL_WEEKLY, 604'800'000u},
      {UPDATE_INTERVAL_MONTHLY, 2'147'483'647u}, {5, 2'147'483'647u},  // kept
      {UPDATE_INTERVAL_NEVER, win::INFINITE},
  };
  size_t turn = 1;
  for (const Case& c : cases) {
    rig.thread->SetInterval(c.choice);
    EXPECT_EQ(rig.clock->Turn(++turn), c.wait) << c.choice;
    EXPECT_EQ(rig.thread->GetLastInterval(), c.choice);
  }
  // Changing the interval never runs a check.
  EXPECT_EQ(rig.service->Checks(), 0);
}

TEST(SilentUpdateCheckThread, EachExpiryRunsOneCheckWithTheNotifyWindow) {
  Rig rig;
  auto window = reinterpret_cast<win::HWND>(0x4242);
  rig.thread->SetNotifyWindow(window);
  EXPECT_EQ(rig.thread->GetNotifyWindow(), window);
  rig.thread->SetInterval(UPDATE_INTERVAL_DAILY);
  ASSERT_EQ(rig.clock->Turn(2), 86'400'000u);
  // Expire ends the daily wait as if the time had run out.
  rig.clock->Expire();
  ASSERT_TRUE(rig.service->WaitForChecks(1));
  EXPECT_EQ(rig.service->LastWindow(), window);
  // The next day's wait starts after the check.
  EXPECT_EQ(rig.clock->Turn(3), 86'400'000u);
  rig.clock->Expire();
  ASSERT_TRUE(rig.service->WaitForChecks(2));
  EXPECT_EQ(rig.clock->Turn(4), 86'400'000u);
  EXPECT_EQ(rig.service->Checks(), 2);
}

TEST(SilentUpdateCheckThread, RequestsQueuedTogetherRunOneCheck) {
  Rig rig;
  rig.service->Hold(true);
  rig.thread->CheckNow();
  ASSERT_TRUE(rig.service->WaitForChecks(1));
  // Waits begun up to and during the first, held check.
  size_t turnsBefore = rig.clock->Turns();
  // While the first check is held, two CheckNow calls and an interval change are queued, and they
  // lead to only one more check.
  rig.thread->CheckNow();
  rig.thread->CheckNow();
  rig.thread->SetInterval(UPDATE_INTERVAL_WEEKLY);
  rig.service->Hold(false);
  ASSERT_TRUE(rig.service->WaitForChecks(2));
  // The thread waits again, with the new interval, after one more check.
  EXPECT_EQ(rig.clock->Turn(turnsBefore + 2), 604'800'000u);
  EXPECT_EQ(rig.service->Checks(), 2);
}

TEST(SilentUpdateCheckThread, StopWinsOverAQueuedCheckAndCancelsTheRunningOne) {
  Rig rig;
  rig.service->Hold(true);
  rig.thread->CheckNow();
  ASSERT_TRUE(rig.service->WaitForChecks(1));
  rig.thread->CheckNow();
  // The reset runs on another thread so that a stop that hangs shows up as a timeout.
  auto stopped = std::async(std::launch::async, [&] { rig.thread.reset(); });
  ASSERT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
  EXPECT_TRUE(rig.service->SawCancel());
  // The queued check never ran.
  EXPECT_EQ(rig.service->Checks(), 1);
}

TEST(SilentUpdateCheckThread, DestroyingWhileWaitingAWeekEndsAtOnce) {
  auto service = std::make_shared<FakeService>();
  // With the real clock, the week-long wait must be ended by destruction rather than run out.
  auto thread = std::make_unique<SilentUpdateCheckThread>(service);  // the real clock
  thread->SetInterval(UPDATE_INTERVAL_WEEKLY);
  auto stopped = std::async(std::launch::async, [&] { thread.reset(); });
  EXPECT_EQ(stopped.wait_for(kPatience), std::future_status::ready);
  EXPECT_EQ(service->Checks(), 0);
}

TEST(SilentUpdateCheckThread, WaitOfChoice) {
  win::DWORD ms = 7;
  // Choice 3 returns false and leaves ms unchanged; UPDATE_INTERVAL_NEVER returns true and sets
  // INFINITE.
  EXPECT_FALSE(SilentUpdateCheckThread::WaitOfChoice(3, ms));
  EXPECT_EQ(ms, 7u);
  EXPECT_TRUE(SilentUpdateCheckThread::WaitOfChoice(UPDATE_INTERVAL_NEVER, ms));
  EXPECT_EQ(ms, win::INFINITE);
}

}  // namespace
