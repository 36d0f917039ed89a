// A one-shot timer with a thread of its own: each Start (or Resume) arms one
// expiry, at which the thread posts the message to the target window with the
// message object as wParam (lParam 0) and then waits for the next command.
//
// Every command returns once the timer's thread has acted on it; a command
// before Init answers RV_NOT_INITIALIZED (SetNewTime still stores its
// interval), RV_FAIL when the state lock is not got within 30 s or the
// thread has ended. Intervals are measured on the monotonic clock. A pause
// after an expiry posts nothing more. Deleting the timer ends its thread.
//
// Each posted message carries a reference on the message object: the
// receiver calls AL_Timer_MessageBase::Release after handling it.
#pragma once

#include "RVServices/AL_Timer_MessageBase.h"
#include "RVServices/RVExport.h"
#include "RVServices/RVResult.h"
#include "win/types.h"

#include <cstdint>
#include <functional>
#include <mutex>

class RVSERVICES_API AL_Timer {
 public:
  AL_Timer();
  virtual ~AL_Timer();
  AL_Timer(const AL_Timer&) = delete;
  AL_Timer& operator=(const AL_Timer&) = delete;

  // Starts the thread, with the timer stopped. Once only: a second Init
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
  // (milliseconds), and a call made on the timer's thread before each post.
  void SetClockForTest(std::uint64_t (*clock)());
  void SetPostHookForTest(std::function<void()> hook);

 private:
  struct SharedBlock;
  RVRESULT command(int state);

  SharedBlock* m_shared;
  win::HANDLE m_thread = nullptr;
  bool m_initialised = false;
  std::mutex m_commandLock;  // one command in flight
};
