// The one thread that serves every AL_Timer of the process: the armed timers
// wait in a queue ordered by deadline (equal deadlines in arming order), and
// the thread sleeps on a condition variable until the first one is due.
//
// A timer's state is changed by its commands directly, under the queue's
// lock, so a command no longer waits for a thread of its own. The thread
// posts a due timer's message with the lock released; while that post is in
// flight a command on the same timer (from any other thread) waits for it,
// so nothing is posted after Stop or the destructor has returned.
#pragma once

#include "RVServices/AL_Timer_MessageBase.h"
#include "win/types.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace rvtimer {

using Clock = std::chrono::steady_clock;

struct TimerEntry {
  int interval = 0;
  win::HWND window = nullptr;
  unsigned long messageId = 0;
  AL_Timer_MessageBase* message = nullptr;  // one reference held
  std::uint64_t (*clock)() = nullptr;       // pause and resume read this one
  std::function<void()> beforePost;

  // Guarded by TimerThread's lock.
  int remaining = 0;  // ms left of a paused run, 0 = none
  std::uint64_t start = 0;
  bool haveStart = false;
  bool armed = false;
  bool posting = false;  // its message is being posted with the lock released
  bool crashed = false;  // a post threw: every command fails from then on
  std::multimap<Clock::time_point, TimerEntry*>::iterator slot;
};

class TimerThread {
 public:
  using Lock = std::unique_lock<std::mutex>;

  // Started by the first call, never destroyed (timers may outlive statics).
  static TimerThread& Get();

  std::mutex& Mutex() { return m_lock; }

  // Under the lock: arms `entry` to be posted at `due` (re-arming moves it).
  void Arm(TimerEntry& entry, Clock::time_point due);
  void Disarm(TimerEntry& entry);
  // Under the lock: waits until the entry's post in flight is over. Returns
  // at once on the timer thread itself (a post hook may command its own
  // timer); false when the post took longer than `limit`.
  bool WaitForPost(Lock& lock, TimerEntry& entry, std::chrono::milliseconds limit);
  // Under the lock: posts the entry's message now, releasing the lock
  // meanwhile. False when the post threw (the entry is then crashed and
  // the crash reported).
  bool Post(Lock& lock, TimerEntry& entry);

 private:
  TimerThread();
  void run();

  std::mutex m_lock;
  std::condition_variable m_wake;    // the thread: the first deadline changed
  std::condition_variable m_posted;  // commands: a post in flight ended
  std::multimap<Clock::time_point, TimerEntry*> m_due;
  std::thread::id m_id;
};

}  // namespace rvtimer
