// A one-shot timer: each Start (or Resume) arms one expiry, at which the
// message is posted to the target window with the message object as wParam
// (lParam 0); then the timer waits for the next command. One thread of the
// process serves every timer (services/src/TimerThread.h).
//
// Every command has taken effect when it returns: a stopped or deleted timer
// posts nothing afterwards, also when it was due at that moment. A command
// before Init answers RV_NOT_INITIALIZED (SetNewTime still stores its
// interval), RV_FAIL when a post in flight does not end within 30 s or a
// post of this timer has thrown (reported as a crash). Intervals are
// measured on the monotonic clock. A pause after an expiry posts nothing
// more.
//
// Each posted message carries a reference on the message object: the
// receiver calls AL_Timer_MessageBase::Release after handling it.
//
// Timer (AL_Timer). One shot per Start/Resume. Every posted message carries a
// reference on the message object, which the receiver gives back with Release
// after handling the message; a failed post gives it back at once. A message
// that the platform drops because its window was destroyed keeps its reference,
// so its object is never freed early (it is not freed at all). Pause and resume
// measure milliseconds on the monotonic clock; a pause after an expiry posts
// nothing (the expiry forgets its start time). One thread of the process
// (src/TimerThread) serves every timer instead of a thread per timer (250
// monitored servers made 250 threads, each created and waited for at the first
// pass): armed timers wait in a queue ordered by deadline, equal deadlines in
// arming order. A command changes its timer's state under that queue's lock and
// has taken effect when it returns; a command on a timer whose message is being
// posted at that moment waits for that post (30 s at most, then RV_FAIL), so a
// stopped or deleted timer posts nothing afterwards. A post hook (tests) may
// command its own timer from the timer thread. A post that throws marks its
// timer crashed: "!!!Timer Thread Crashed!!!" (title "Timer") is queued to the
// GUI thread and shown by the prompter there, not waited for, the thread goes
// on serving the other timers, and that timer's commands answer RV_FAIL. With
// no state lock left to abandon, "!!!Wait Abandoned!!!" cannot happen. A second
// Init answers RV_FAIL; negative intervals count as 0. Copies of timers and
// message objects are forbidden.
#pragma once

#include "RVServices/AL_Timer_MessageBase.h"
#include "RVServices/RVExport.h"
#include "RVServices/RVResult.h"
#include "win/types.h"

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace rvtimer {
struct TimerEntry;
}

class RVSERVICES_API AL_Timer {
 public:
  AL_Timer();
  virtual ~AL_Timer();
  AL_Timer(const AL_Timer&) = delete;
  AL_Timer& operator=(const AL_Timer&) = delete;

  // Makes the timer usable, stopped. Once only: a second Init
  // answers RV_FAIL and changes nothing.
  RVRESULT Init(int intervalMs, win::HWND targetWindow, unsigned long messageId,
                AL_Timer_MessageBase* message);
  // Stops, then arms a full interval.
  RVRESULT Start();
  // Forgets any time already spent.
  RVRESULT Stop();
  // Keeps the time that remains; posts at once when none remains.
  RVRESULT Pause();
  // Pauses, then arms the remaining time (a full interval when none).
  RVRESULT Resume();
  // Stops, then sets the interval that the next Start uses.
  RVRESULT SetNewTime(int intervalMs);

  // Test seams, set before Init: the clock that pause and resume read
  // (milliseconds), and a call made on the posting thread before each post.
  void SetClockForTest(std::uint64_t (*clock)());
  void SetPostHookForTest(std::function<void()> hook);

 private:
  RVRESULT command(std::initializer_list<int> steps);

  rvtimer::TimerEntry* m_shared;
  bool m_initialised = false;
};
