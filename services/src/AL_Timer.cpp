/*
 * Drives one timer through a TimerEntry shared with the timer thread: Init must succeed once, then
 * Start, Stop, Pause and Resume apply lists of steps under that thread's mutex, each step first
 * waiting for a post of this timer in flight. The message is retained at Init and released when
 * the timer is destroyed.
 */
#include "RVServices/AL_Timer.h"

#include "TimerThread.h"
#include "win/sync.h"

#include <system_error>

using rvtimer::Clock;
using rvtimer::TimerEntry;
using rvtimer::TimerThread;

namespace {

// Start is kStop then kRun, so it always restarts from the full interval; Resume is kPause then
// kRun, so it goes on from what is left.
enum Step { kStop, kPause, kRun };

constexpr std::chrono::milliseconds kPostWait{30000};

// Under the timer thread's lock. False when a post made here threw.
bool apply(TimerThread& thread, TimerThread::Lock& lock, TimerEntry& t, int step) {
  switch (step) {
    case kStop:
      thread.Disarm(t);
      t.remaining = 0;
      t.haveStart = false;
      return true;
    case kPause: {
      if (!t.haveStart) return true;
      thread.Disarm(t);
      t.haveStart = false;
      const auto elapsed = static_cast<long long>(t.clock() - t.start);
      // Example: interval 1000 ms with 300 elapsed leaves 700; with 1200 elapsed left is -200 and
      // remaining becomes 0.
      const long long left = (t.remaining ? t.remaining : t.interval) - elapsed;
      t.remaining = left > 0 ? static_cast<int>(left) : 0;
      // Nothing left means the time has run out while pausing, so the message is posted at once.
      return t.remaining > 0 || thread.Post(lock, t);
    }
    case kRun: {
      // A paused remainder of 700 arms at 700 ms; a remaining of 0 uses the full interval.
      const int wait = t.remaining ? t.remaining : t.interval;
      t.start = t.clock();
      t.haveStart = true;
      thread.Arm(t, Clock::now() + std::chrono::milliseconds(wait));
      return true;
    }
  }
  return true;
}

}  // namespace

AL_Timer::AL_Timer() : m_shared(new TimerEntry) { m_shared->clock = &win::GetTickCount64; }

AL_Timer::~AL_Timer() {
  TimerEntry* t = m_shared;
  if (m_initialised) {
    TimerThread& thread = TimerThread::Get();
    TimerThread::Lock lock(thread.Mutex());
    // Waits as long as it takes: the entry must not be deleted while a post of it is in flight.
    while (!thread.WaitForPost(lock, *t, kPostWait)) {
    }
    thread.Disarm(*t);
  }
  // Nothing can post it any more.
  if (t->message) t->message->Release();
  delete t;
}

void AL_Timer::SetClockForTest(std::uint64_t (*clock)()) { m_shared->clock = clock; }

void AL_Timer::SetPostHookForTest(std::function<void()> hook) {
  m_shared->beforePost = std::move(hook);
}

RVRESULT AL_Timer::Init(int intervalMs, win::HWND targetWindow, unsigned long messageId,
                        AL_Timer_MessageBase* message) {
  if (m_initialised) return RV_FAIL;
  TimerThread* thread;
  try {
    thread = &TimerThread::Get();
  } catch (const std::system_error&) {
    // A system_error from TimerThread::Get is answered with RV_OUT_OF_MEMORY and the timer stays
    // uninitialised.
    return RV_OUT_OF_MEMORY;
  }
  TimerThread::Lock lock(thread->Mutex());
  TimerEntry* t = m_shared;
  t->interval = intervalMs > 0 ? intervalMs : 0;
  t->window = targetWindow;
  t->messageId = messageId;
  t->message = message;
  if (message) message->Retain();
  m_initialised = true;
  return RV_OK;
}

RVRESULT AL_Timer::command(std::initializer_list<int> steps) {
  if (!m_initialised) return RV_NOT_INITIALIZED;
  TimerThread& thread = TimerThread::Get();
  TimerThread::Lock lock(thread.Mutex());
  for (int step : steps) {
    // A post of this timer in flight ends before anything changes.
    if (!thread.WaitForPost(lock, *m_shared, kPostWait) || m_shared->crashed) return RV_FAIL;
    if (!apply(thread, lock, *m_shared, step)) return RV_FAIL;
  }
  return RV_OK;
}

RVRESULT AL_Timer::Start() { return command({kStop, kRun}); }

RVRESULT AL_Timer::Stop() { return command({kStop}); }

RVRESULT AL_Timer::Pause() { return command({kPause}); }

RVRESULT AL_Timer::Resume() { return command({kPause, kRun}); }

// Stops the timer, then stores the interval (negative becomes 0) for the next Start; Stop's
// RV_NOT_INITIALIZED is ignored, so an uninitialised timer takes the interval too, set without the
// thread's lock.
RVRESULT AL_Timer::SetNewTime(int intervalMs) {
  Stop();
  if (m_initialised) {
    TimerThread::Lock lock(TimerThread::Get().Mutex());
    m_shared->interval = intervalMs > 0 ? intervalMs : 0;
  } else {
    m_shared->interval = intervalMs > 0 ? intervalMs : 0;
  }
  return RV_OK;
}
