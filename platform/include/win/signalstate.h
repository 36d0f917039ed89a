// What a module's code may not change of the process that runs it: the
// handling of the signals that ask it to end (handler and flags, SA_RESETHAND
// among them, and the mask the handler runs with), whether the calling
// thread blocks them, and every timer whose signal would end it (alarm(),
// the interval timers, POSIX timers). One rule for the program, which sets
// such a change back after each call into a plug-in, and for the trial of a
// plug-in file, which refuses a file that makes one.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace win {

// The signals that ask the program to end: it handles them itself.
inline constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};

class SignalState {
 public:
  // As it is now, the mask that of the calling thread.
  static SignalState Now();
  // Sets back what differs from this state now, the first change found in
  // words ("it changed the handling of SIGTERM"), or empty when there was
  // none. The process's part: the handling as it was, an interval timer
  // armed since disarmed, a POSIX timer made since deleted.
  std::string RestoreProcess() const;
  // The calling thread's mask of the signals as it was.
  std::string RestoreThread() const;

 private:
  static constexpr int kCount = static_cast<int>(std::size(kTerminationSignals));
  struct sigaction m_actions[kCount] = {};
  bool m_blocked[kCount] = {};
  bool m_intervalTimers[3] = {};     // ITIMER_REAL, ITIMER_VIRTUAL, ITIMER_PROF armed
  std::vector<int> m_posixTimers;    // the kernel's ids, ascending
};

// The program's own state, once kept (it keeps it as it installs its
// handlers). From then on LoadLibrary and FreeLibrary set it back as they
// return, and RestoreSignalHandling after other module code: the calling
// thread's mask on that thread, the process's part by one thread at a time
// (a call that finds another thread at it has that thread look once more).
// Nothing is set back while none is kept.
void KeepSignalHandling();
void ForgetSignalHandling();
// True when something was set back by this call (false too while none is
// kept, and when the look it asked for fell to another thread).
bool RestoreSignalHandling();
// How many times RestoreSignalHandling (or a load or unload) set something
// back on the calling thread: a caller compares it around a module's call
// to tell that the call made a change.
unsigned long SignalHandlingRestores();
// The change set back last on the calling thread, in words; empty before any.
std::string LastSignalHandlingChange();
// The first change set back since the last call (any thread), in words;
// empty when none was.
std::string TakeSignalHandlingChange();

}  // namespace win
