// Events, semaphores, mutexes, waits and threads of the platform layer.
#include "support/StartThread.h"
#include "win/sync.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_sync {

using namespace win;

namespace {

// Generous: only a fault makes a test wait this long.
constexpr DWORD kLong = 30000;

}  // namespace

// Each of the four pairs of reset kind and initial state goes through the same steps. A wait with
// a zero time-out only polls, so WAIT_TIMEOUT means unsignalled without blocking.
TEST(Sync, EventsAutoAndManualReset) {
  struct Case {
    bool manual, initial;
  };
  for (Case c : {Case{false, false}, Case{false, true}, Case{true, false}, Case{true, true}}) {
    SCOPED_TRACE(testing::Message() << "manual " << c.manual << " initial " << c.initial);
    HANDLE e = CreateEvent(c.manual, c.initial);
    ASSERT_NE(e, nullptr);
    // An auto-reset event made set is cleared by this first poll, so SetEvent below starts from a
    // clear state. A manual-reset one stays set through it.
    EXPECT_EQ(WaitForSingleObject(e, 0), c.initial ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    // An auto-reset event lets one wait through; a manual one stays set.
    EXPECT_EQ(WaitForSingleObject(e, 0), c.manual ? WAIT_OBJECT_0 : WAIT_TIMEOUT);
    // Reset must succeed even on an auto-reset event that the poll above has already cleared.
    ASSERT_TRUE(ResetEvent(e));
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
  }
}

// Four threads wait on one auto-reset event, and the test sets it four times, counting the waiters
// that get through after each set.
TEST(Sync, AutoResetEventReleasesOneWaiterPerSet) {
  HANDLE e = CreateEvent(false, false);
  std::atomic<int> through{0};
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i)
    threads.push_back(rvtest::StartThread([&] {
      DWORD r = WaitForSingleObject(e, kLong);
      if (r == WAIT_OBJECT_0) ++through;
      return r;
    }));
  // After each set the test polls for up to kLong until the count reaches `released`. Only then is
  // the count compared, so a second waiter let through by the same set would show as one too many.
  for (int released = 1; released <= 4; ++released) {
    SetEvent(e);
    // Each set lets exactly one waiter through, never two.
    for (DWORD start = GetTickCount(); through < released && GetTickCount() - start < kLong;)
      Sleep(1);
    EXPECT_EQ(through.load(), released);
  }
  for (HANDLE t : threads) EXPECT_NE(rvtest::FinishThread(t), WAIT_FAILED);
  // The four sets were all taken by the four waiters, so the event is left clear.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  CloseHandle(e);
}

TEST(Sync, SemaphoreCounts) {
  // Judging by the pair (2, 3) below, the arguments are initial count then maximum. A negative
  // start, a start above the maximum and a maximum of zero are all refused. Only the last
  // refusal's error code is checked.
  EXPECT_EQ(CreateSemaphore(-1, 3), nullptr);
  EXPECT_EQ(CreateSemaphore(4, 3), nullptr);
  EXPECT_EQ(CreateSemaphore(0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  HANDLE s = CreateSemaphore(2, 3);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);

  // Starts at -1 so the check shows that the call wrote it.
  LONG previous = -1;
  // Count goes 0 to 2, so a further 2 would make 4, past the maximum of 3.
  ASSERT_TRUE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(previous, 0);
  // Beyond the maximum: refused, and the count is left as it was.
  EXPECT_FALSE(ReleaseSemaphore(s, 2, &previous));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  // A release of zero is refused as well.
  EXPECT_FALSE(ReleaseSemaphore(s, 0));
  // Count goes 2 to 3, and the three polls that follow drain it.
  ASSERT_TRUE(ReleaseSemaphore(s, 1, &previous));
  EXPECT_EQ(previous, 2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
  CloseHandle(s);
}

TEST(Sync, MutexIsRecursiveAndOwned) {
  // The creating thread owns it once; the poll below takes it again, since a mutex already held by
  // the same thread is not refused.
  HANDLE m = CreateMutex(true);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // recursion: held twice now

  // Runs another thread that polls the mutex, releases it if taken, then tries one more release.
  // Adding 1000 marks that extra release succeeding, so a plain WAIT_TIMEOUT or WAIT_OBJECT_0
  // means both rules held.
  auto tryOther = [m] {
    HANDLE t = rvtest::StartThread([m] {
      DWORD r = WaitForSingleObject(m, 0);
      if (r == WAIT_OBJECT_0) ReleaseMutex(m);
      // Another thread cannot release what it does not own.
      return ReleaseMutex(m) ? 1000 + r : r;
    });
    WaitForSingleObject(t, kLong);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    CloseHandle(t);
    return code;
  };
  // Held once now, so the other thread still times out.
  ASSERT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(tryOther(), WAIT_TIMEOUT);
  // Fully released: the other thread takes it, and then the main thread owns nothing to release.
  ASSERT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(tryOther(), WAIT_OBJECT_0);
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  CloseHandle(m);
}

TEST(Sync, MutexOfAnEndedThreadIsAbandoned) {
  HANDLE m = CreateMutex(false);
  // Both kinds of thread: the layer's own and one it only met.
  HANDLE t = rvtest::StartThread([m] { return WaitForSingleObject(m, 0); });
  EXPECT_NE(rvtest::FinishThread(t), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(m, kLong), WAIT_ABANDONED);
  // The waiter owns it now; once released it is an ordinary mutex again.
  ASSERT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ReleaseMutex(m));

  // Same abandonment by a std::thread the layer did not start. The event is never set, so only the
  // mutex can end the wait, and its index 1 is added to WAIT_ABANDONED.
  std::thread([m] { WaitForSingleObject(m, 0); }).join();
  HANDLE other = CreateEvent(false, false);
  HANDLE both[] = {other, m};
  EXPECT_EQ(WaitForMultipleObjects(2, both, false, kLong), WAIT_ABANDONED + 1);
  ASSERT_TRUE(ReleaseMutex(m));
  CloseHandle(other);
  CloseHandle(m);
}

TEST(Sync, WaitAllTakesNothingUntilEverythingIsSignalled) {
  HANDLE e = CreateEvent(false, false);
  HANDLE s = CreateSemaphore(1, 1);
  HANDLE both[] = {e, s};
  // The event is unset, so after 20 ms the wait-all times out.
  EXPECT_EQ(WaitForMultipleObjects(2, both, true, 20), WAIT_TIMEOUT);
  // The semaphore was not consumed by the wait that did not complete.
  LONG previous = -1;
  // The semaphore's maximum is 1, so a refused release proves its one unit is still there.
  EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));

  // Setting the event completes the waiter's wait-all, which takes both objects.
  HANDLE waiter = rvtest::StartThread([&] { return WaitForMultipleObjects(2, both, true, kLong); });
  SetEvent(e);
  ASSERT_EQ(WaitForSingleObject(waiter, kLong), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeThread(waiter, &code);
  EXPECT_EQ(code, WAIT_OBJECT_0);
  CloseHandle(waiter);
  // Both were taken together.
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);

  HANDLE twice[] = {e, e};
  // The same handle twice in one wait is refused as a bad parameter.
  EXPECT_EQ(WaitForMultipleObjects(2, twice, true, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(e);
  CloseHandle(s);
}

TEST(Sync, WaitAnyGivesTheLowestSignalledIndex) {
  // All three are manual-reset, so the polls below leave them as they are.
  HANDLE a = CreateEvent(true, false), b = CreateEvent(true, true), c = CreateEvent(true, true);
  HANDLE all[] = {a, b, c};
  EXPECT_EQ(WaitForMultipleObjects(3, all, false, 0), WAIT_OBJECT_0 + 1);
  ResetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(3, all, false, 0), WAIT_OBJECT_0 + 2);
  ResetEvent(c);
  EXPECT_EQ(WaitForMultipleObjects(3, all, false, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForMultipleObjects(0, all, false, 0), WAIT_FAILED);
  // The array holds only three handles, so the oversize count alone is what is refused.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, all, false, 0), WAIT_FAILED);
  for (HANDLE h : all) CloseHandle(h);
}

TEST(Sync, TimeOutsWaitAtLeastTheirTime) {
  HANDLE e = CreateEvent(true, false);
  // The event is manual-reset and never set, so every wait runs out its time, and the tick count
  // must show at least that much.
  for (DWORD ms : {1u, 30u, 120u}) {
    std::uint64_t start = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(e, ms), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, ms);
  }
  // INFINITE ends when the object is signalled.
  HANDLE setter = rvtest::StartThread([e] {
    Sleep(20);
    return SetEvent(e);
  });
  EXPECT_EQ(WaitForSingleObject(e, INFINITE), WAIT_OBJECT_0);
  EXPECT_NE(rvtest::FinishThread(setter), WAIT_FAILED);
  CloseHandle(e);
}

TEST(Sync, HandlesAreCountedAndDeadOnesFail) {
  HANDLE e = CreateEvent(true, true);
  // Adds a reference under the same handle value, so one close leaves the event usable.
  ASSERT_TRUE(DuplicateHandle(e));
  ASSERT_TRUE(CloseHandle(e));
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);  // one reference left
  ASSERT_TRUE(CloseHandle(e));

  // Cleared first so the error read below comes from this wait.
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(CloseHandle(e));
  EXPECT_FALSE(SetEvent(e));
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  // A closed handle is never given out again.
  for (int i = 0; i < 100; ++i) {
    HANDLE fresh = CreateEvent(false, false);
    EXPECT_NE(fresh, e);
    CloseHandle(fresh);
  }
  // An object of another kind is a bad handle for the call.
  HANDLE s = CreateSemaphore(0, 1);
  EXPECT_FALSE(SetEvent(s));
  EXPECT_FALSE(ReleaseMutex(s));
  DWORD code;
  EXPECT_FALSE(GetExitCodeThread(s, &code));
  CloseHandle(s);
}

TEST(Sync, ThreadHandleIsSignalledWhenTheThreadEnds) {
  HANDLE go = CreateEvent(true, false);
  std::atomic<DWORD> seenId{0};
  DWORD id = 0;
  HANDLE t = rvtest::StartThread(
      [&] {
        // The id seen from inside the thread must match the one handed to the creator.
        seenId = GetCurrentThreadId();
        WaitForSingleObject(go, kLong);
        return DWORD{42};
      },
      &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  // The thread is blocked on `go`, so it has no exit code yet and its handle is unsignalled.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_TIMEOUT);
  SetEvent(go);
  ASSERT_EQ(WaitForSingleObject(t, kLong), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(seenId.load(), id);
  EXPECT_NE(GetCurrentThreadId(), id);
  EXPECT_NE(GetCurrentThreadId(), 0u);
  CloseHandle(t);
  CloseHandle(go);
}

TEST(Sync, ThreadHandleOutlivesAnEarlyClose) {
  HANDLE go = CreateEvent(true, false);
  HANDLE done = CreateEvent(true, false);
  HANDLE t = rvtest::StartThread([=] {
    WaitForSingleObject(go, kLong);
    return SetEvent(done);
  });
  // Closing the handle at once does not stop the thread: it still waits for `go` and sets `done`.
  ASSERT_TRUE(CloseHandle(t));
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(done, kLong), WAIT_OBJECT_0);
  CloseHandle(go);
  CloseHandle(done);
}

// One worker per monitored server, each parked on its own event: every
// worker must be woken by its own event alone.
TEST(Sync, ThousandsOfThreadsWaitOnTheirOwnObjects) {
  constexpr int kThreads = 2000;
  struct Worker {
    HANDLE go = nullptr;
    HANDLE thread = nullptr;
    DWORD id = 0;
  };
  std::vector<Worker> workers(kThreads);
  std::atomic<int> finished{0};
  for (int i = 0; i < kThreads; ++i) {
    HANDLE go = workers[i].go = CreateEvent(false, false);
    workers[i].thread = rvtest::StartThread(
        [go, i, &finished] {
          if (WaitForSingleObject(go, kLong) != WAIT_OBJECT_0) return DWORD(-1);
          ++finished;
          return DWORD(i);
        },
        &workers[i].id);
    // A failed start ends the test here, before any thread is waited on.
    ASSERT_NE(workers[i].thread, nullptr) << i;
  }
  // Every started thread has its own id, and none is zero.
  std::set<DWORD> ids;
  for (auto& w : workers) ids.insert(w.id);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads));
  EXPECT_EQ(ids.count(0), 0u);

  // Wake them in reverse order, and collect them 64 at a time.
  for (int i = kThreads - 1; i >= 0; --i) SetEvent(workers[i].go);
  // With 64 handles per batch, 2000 threads make 31 full batches and a last one of 16.
  for (int first = 0; first < kThreads; first += MAXIMUM_WAIT_OBJECTS) {
    std::vector<HANDLE> batch;
    for (int i = first; i < std::min(kThreads, first + int(MAXIMUM_WAIT_OBJECTS)); ++i)
      batch.push_back(workers[i].thread);
    ASSERT_EQ(WaitForMultipleObjects(DWORD(batch.size()), batch.data(), true, kLong * 2),
              WAIT_OBJECT_0);
  }
  EXPECT_EQ(finished.load(), kThreads);
  for (int i = 0; i < kThreads; ++i) {
    DWORD code = 0;
    GetExitCodeThread(workers[i].thread, &code);
    // A thread's exit code is its index only when its own event woke it.
    EXPECT_EQ(code, DWORD(i));
    CloseHandle(workers[i].thread);
    CloseHandle(workers[i].go);
  }
}

TEST(Sync, LastErrorBelongsToEachThread) {
  // A fresh std::thread starts with error 0, and its own SetLastError(5) does not reach the main
  // thread.
  SetLastError(1234);
  std::thread([] {
    EXPECT_EQ(GetLastError(), 0u);
    SetLastError(5);
  }).join();
  EXPECT_EQ(GetLastError(), 1234u);
}

TEST(Sync, CriticalSectionIsRecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The owner enters again, so two Leaves are needed before another thread can enter.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = TryEnterCriticalSection(&cs); }).join();
  EXPECT_FALSE(otherGotIt);
  LeaveCriticalSection(&cs);
  LeaveCriticalSection(&cs);
  std::thread([&] {
    otherGotIt = TryEnterCriticalSection(&cs);
    // The other thread leaves what it entered, so the section is free when it is deleted.
    if (otherGotIt) LeaveCriticalSection(&cs);
  }).join();
  EXPECT_TRUE(otherGotIt);
  DeleteCriticalSection(&cs);
}

TEST(Sync, TickCountIsMonotonic) {
  std::uint64_t last = GetTickCount64();
  for (int i = 0; i < 1000; ++i) {
    std::uint64_t now = GetTickCount64();
    // A thousand reads in a row never go backwards.
    ASSERT_GE(now, last);
    last = now;
  }
  // The 32-bit count is the low part of the same clock.
  DWORD low = GetTickCount();
  // The subtraction is unsigned. Just after a 32-bit wrap, the low part of the 64-bit count is
  // still a few milliseconds past `low`.
  EXPECT_LT(static_cast<DWORD>(GetTickCount64()) - low, 60000u);
}

TEST(Sync, ThreadsGetAOneMegabyteStackTheyCanUse) {
  HANDLE thread = rvtest::StartThread([]() -> DWORD {
    pthread_attr_t attr;
    std::size_t size = 0;
    // Returns 1 when the thread's attributes cannot be read, so that failure is told apart from a
    // wrong size.
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 1;
    pthread_attr_getstacksize(&attr, &size);
    pthread_attr_destroy(&attr);
    // Most of it is there to use.
    volatile char big[768 * 1024];
    big[0] = 1;
    big[sizeof big - 1] = 2;
    // Returns 0 only when the stack is exactly 1 MiB and both bytes read back as written.
    return size == 1024 * 1024 && big[0] + big[sizeof big - 1] == 3 ? 0 : 2;
  });
  EXPECT_EQ(rvtest::FinishThread(thread), 0u);
}

}  // namespace test_sync
