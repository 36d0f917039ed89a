// Waits under contention: many threads on one object, wait-any across many
// objects, wait-all over shared objects, and mutexes abandoned one after
// another. Every wait is bounded, and one that lasts its whole time-out was
// never woken: a lost wake-up or a deadlock fails the test instead of
// hanging it.
#include "support/StartThread.h"
#include "win/module.h"
#include "win/sync.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_sync_stress {

using namespace win;

namespace {

constexpr DWORD kStuck = 20000;  // a wait this long is a lost wake-up
std::atomic<int> g_lost{0};

// Runs one wait and counts it as lost when it ran out its whole time.
template <typename Fn>
DWORD Watched(Fn wait) {
  const auto start = std::chrono::steady_clock::now();
  const DWORD result = wait();
  if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(kStuck)) ++g_lost;
  return result;
}

// Runs `count` threads of the layer and waits for all of them.
template <typename Fn>
void RunThreads(int count, Fn fn) {
  g_lost = 0;
  std::vector<HANDLE> threads;
  for (int i = 0; i < count; ++i) threads.push_back(rvtest::StartThread([fn, i] { return fn(i); }));
  for (HANDLE t : threads) ASSERT_EQ(0u, rvtest::FinishThread(t));
  EXPECT_EQ(0, g_lost.load()) << "waits that were never woken";
}

bool SpinUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStuck);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace

// One SetEvent of an auto-reset event releases exactly one of many waiters,
// and a manual-reset one releases them all, round after round.
TEST(SyncStress, ManyThreadsWaitOnOneEvent) {
  constexpr int kThreads = 48;
  constexpr int kSets = 2000;
  HANDLE autoEvent = CreateEvent(false, false);
  HANDLE stop = CreateEvent(true, false);
  std::atomic<int> taken{0}, stuck{0};
  std::thread producer([&] {
    for (int i = 1; i <= kSets; ++i) {
      SetEvent(autoEvent);
      if (!SpinUntil([&] { return taken.load() >= i; })) {
        ++stuck;
        break;
      }
    }
    SetEvent(stop);
  });
  RunThreads(kThreads, [&](int) -> DWORD {
    const HANDLE both[] = {autoEvent, stop};
    for (;;) {
      DWORD w = Watched([&] { return WaitForMultipleObjects(2, both, false, kStuck); });
      if (w == WAIT_OBJECT_0) ++taken;
      else if (w == WAIT_OBJECT_0 + 1) return 0;
      else return ++stuck, 0;
    }
  });
  producer.join();
  EXPECT_EQ(0, stuck.load());
  EXPECT_EQ(kSets, taken.load());  // none twice: the event resets as one waiter takes it

  constexpr int kRounds = 200;
  std::vector<HANDLE> open;
  for (int r = 0; r < kRounds; ++r) open.push_back(CreateEvent(true, false));
  std::vector<std::atomic<int>> arrived(kRounds);
  std::thread opener([&] {
    for (int r = 0; r < kRounds; ++r) {
      if (r % 3 == 0) std::this_thread::yield();  // sometimes before, sometimes after the waits
      SetEvent(open[r]);
    }
  });
  RunThreads(kThreads, [&](int) -> DWORD {
    for (int r = 0; r < kRounds; ++r) {
      if (Watched([&] { return WaitForSingleObject(open[r], kStuck); }) != WAIT_OBJECT_0) return 1;
      ++arrived[r];
    }
    return 0;
  });
  opener.join();
  for (int r = 0; r < kRounds; ++r) EXPECT_EQ(kThreads, arrived[r].load()) << "round " << r;
  for (HANDLE h : open) CloseHandle(h);
  CloseHandle(autoEvent);
  CloseHandle(stop);
}

// Consumers wait on all of 63 semaphores and a stop event; producers release
// the semaphores at random. Every unit released is taken once, and each
// wait's index names the semaphore it took.
TEST(SyncStress, WaitAnyAcrossManyObjects) {
  constexpr int kSemaphores = MAXIMUM_WAIT_OBJECTS - 1;
  constexpr int kProducers = 4;
  constexpr int kPerProducer = 3000;
  std::vector<HANDLE> objects;
  for (int i = 0; i < kSemaphores; ++i) objects.push_back(CreateSemaphore(0, 1000000));
  HANDLE stop = CreateEvent(true, false);
  objects.push_back(stop);
  std::vector<std::atomic<int>> released(kSemaphores), taken(kSemaphores);
  std::atomic<int> total{0}, bad{0};

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      std::mt19937 random(p);
      for (int i = 0; i < kPerProducer; ++i) {
        const int s = static_cast<int>(random() % kSemaphores);
        ++released[s];
        if (!ReleaseSemaphore(objects[s], 1, nullptr)) ++bad;
      }
    });
  std::thread stopper([&] {
    for (auto& p : producers) p.join();
    SpinUntil([&] { return total.load() == kProducers * kPerProducer; });
    SetEvent(stop);
  });
  RunThreads(8, [&](int) -> DWORD {
    for (;;) {
      const DWORD w = Watched([&] {
        return WaitForMultipleObjects(static_cast<DWORD>(objects.size()), objects.data(), false,
                                      kStuck);
      });
      if (w == WAIT_OBJECT_0 + kSemaphores) return 0;
      if (w >= WAIT_OBJECT_0 + kSemaphores) return 1;  // time-out: a lost wake-up
      ++taken[w - WAIT_OBJECT_0];
      ++total;
    }
  });
  stopper.join();
  EXPECT_EQ(0, bad.load());
  EXPECT_EQ(kProducers * kPerProducer, total.load());
  for (int s = 0; s < kSemaphores; ++s) EXPECT_EQ(released[s].load(), taken[s].load()) << s;
  for (HANDLE h : objects) CloseHandle(h);
}

// Philosophers: each takes a seat (a semaphore of four) and its two forks
// (mutexes shared with its neighbours) in one wait-all, in either order of
// the handles, while single-fork takers compete with wait-any. Nobody
// deadlocks, and no fork is ever held twice.
TEST(SyncStress, WaitAllWithContention) {
  constexpr int kSeats = 8;
  constexpr int kMeals = 400;
  HANDLE table = CreateSemaphore(4, 4);
  std::vector<HANDLE> forks;
  for (int i = 0; i < kSeats; ++i) forks.push_back(CreateMutex(false));
  std::vector<std::atomic<int>> holders(kSeats);
  std::atomic<int> overlaps{0};
  auto use = [&](int fork) {
    if (++holders[fork] != 1) ++overlaps;
    std::this_thread::yield();
    --holders[fork];
  };
  RunThreads(kSeats + 2, [&](int i) -> DWORD {
    if (i >= kSeats) {  // takes any one fork at a time
      for (int meal = 0; meal < kMeals; ++meal) {
        const DWORD w =
            Watched([&] { return WaitForMultipleObjects(kSeats, forks.data(), false, kStuck); });
        if (w >= WAIT_OBJECT_0 + kSeats) return 1;
        use(static_cast<int>(w - WAIT_OBJECT_0));
        ReleaseMutex(forks[w - WAIT_OBJECT_0]);
      }
      return 0;
    }
    const int left = i, right = (i + 1) % kSeats;
    for (int meal = 0; meal < kMeals; ++meal) {
      const HANDLE need[] = {table, meal % 2 ? forks[left] : forks[right],
                             meal % 2 ? forks[right] : forks[left]};
      if (Watched([&] { return WaitForMultipleObjects(3, need, true, kStuck); }) != WAIT_OBJECT_0)
        return 1;
      use(left);
      use(right);
      ReleaseMutex(forks[left]);
      ReleaseMutex(forks[right]);
      ReleaseSemaphore(table, 1, nullptr);
    }
    return 0;
  });
  EXPECT_EQ(0, overlaps.load());
  LONG seats = 0;
  ASSERT_TRUE(ReleaseSemaphore(table, 1, &seats) == FALSE);  // all four seats are back
  for (HANDLE f : forks) EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(f, 0));
  for (HANDLE f : forks) CloseHandle(f);
  CloseHandle(table);
}

// Threads queue on one mutex and each ends owning it: every next taker, a
// wait-all among them, learns that it was abandoned.
TEST(SyncStress, MutexAbandonedByThreadAfterThread) {
  constexpr int kThreads = 24;
  HANDLE mutex = CreateMutex(false);
  HANDLE other = CreateEvent(true, true);
  std::atomic<int> abandoned{0}, clean{0}, failed{0};
  RunThreads(kThreads, [&](int i) -> DWORD {
    const HANDLE both[] = {other, mutex};
    const DWORD w = Watched([&] {
      return i % 2 ? WaitForMultipleObjects(2, both, true, kStuck)
                   : WaitForSingleObject(mutex, kStuck);
    });
    const DWORD abandonedResult = i % 2 ? WAIT_ABANDONED + 1 : WAIT_ABANDONED;
    if (w == abandonedResult) ++abandoned;
    else if (w == WAIT_OBJECT_0) ++clean;
    else ++failed;
    return 0;  // ends owning it
  });
  EXPECT_EQ(0, failed.load());
  EXPECT_EQ(1, clean.load());  // only the first found it free
  EXPECT_EQ(kThreads - 1, abandoned.load());
  EXPECT_EQ(WAIT_ABANDONED, WaitForSingleObject(mutex, kStuck));
  ReleaseMutex(mutex);
  CloseHandle(other);
  CloseHandle(mutex);
}

namespace {

std::atomic<int> g_sentHandled{0};

LRESULT CountingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_USER + 7) return ++g_sentHandled;
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace

// One thread waits on a semaphore and its queue at once while others
// release the semaphore, post to its window and send to it: every unit,
// posted message and sent message gets through.
TEST(SyncStress, MessageWaitWithPostsSendsAndSignals) {
  constexpr int kPosters = 4;
  constexpr int kEach = 2000;
  constexpr int kSends = 500;
  constexpr UINT kPosted = WM_USER + 6;
  constexpr UINT kDone = WM_USER + 8;
  WNDCLASS wc;
  wc.lpfnWndProc = &CountingProc;
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = L"SyncStressReceiver";
  ASSERT_NE(0, RegisterClass(&wc));
  g_sentHandled = 0;
  g_lost = 0;
  HANDLE semaphore = CreateSemaphore(0, 1000000);
  std::atomic<HWND> window{nullptr};
  std::atomic<int> units{0}, posted{0};
  HANDLE receiver = rvtest::StartThread([&]() -> DWORD {
    window = CreateWindow(L"SyncStressReceiver", L"", GetModuleHandle(nullptr));
    // A sent message is handled inside the wait without ending it: the last
    // one is followed by a posted kDone.
    for (bool done = false; !done;) {
      const DWORD w = Watched([&] { return MsgWaitForMultipleObjects(1, &semaphore, kStuck); });
      if (w == WAIT_OBJECT_0) {
        ++units;
      } else if (w == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (PeekMessage(&msg)) {
          if (msg.message == kPosted) ++posted;
          if (msg.message == kDone) done = true;
        }
      } else {
        break;
      }
    }
    DestroyWindow(window);
    return 0;
  });
  ASSERT_TRUE(SpinUntil([&] { return window.load() != nullptr; }));
  std::vector<std::thread> others;
  for (int p = 0; p < kPosters; ++p)
    others.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        PostMessage(window, kPosted, 0, 0);
        ReleaseSemaphore(semaphore, 1, nullptr);
      }
    });
  others.emplace_back([&] {
    for (int i = 0; i < kSends; ++i) SendMessage(window, WM_USER + 7, 0, 0);
  });
  for (auto& t : others) t.join();
  ASSERT_TRUE(SpinUntil([&] { return units.load() == kPosters * kEach; }));
  PostMessage(window, kDone, 0, 0);
  EXPECT_EQ(0u, rvtest::FinishThread(receiver));
  EXPECT_EQ(0, g_lost.load()) << "waits that were never woken";
  EXPECT_EQ(kPosters * kEach, units.load());
  EXPECT_EQ(kPosters * kEach, posted.load());
  EXPECT_EQ(kSends, g_sentHandled.load());
  CloseHandle(semaphore);
}

}  // namespace test_sync_stress
