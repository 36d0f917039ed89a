// What a module's code may not change of the process that runs it: the
// handling of the signals that ask it to end (handler and flags, SA_RESETHAND
// among them, and the mask the handler runs with), whether the calling
// thread blocks them, and every timer whose signal would end it (alarm(),
// the interval timers, POSIX timers). One rule for the program, which sets
// such a change back after each call into a plug-in, and for the trial of a
// plug-in file, which refuses a file that makes one.
//
// the process (the record holds a reference), their tables looked up without
// the lock too.
//
// - Failures: ERROR_MOD_NOT_FOUND and the loader's text in GetLoadError.
// - The program's signal handling (win/signalstate.h, one rule for the program
//   and the plug-in trial): SignalState is the handling of SIGTERM, SIGINT and
//   SIGHUP (handler, the flags SA_RESETHAND, SA_RESTART, SA_NODEFER,
//   SA_ONSTACK, SA_SIGINFO, and the mask the handler runs with), whether the
//   calling thread blocks them, and every timer whose signal would end the
//   process (alarm() and the three interval timers; POSIX timers, by the
//   kernel's ids in /proc/self/timers, read again from the start on a
//   descriptor kept open). RestoreProcess sets back what differs of the
//   handling and the timers, RestoreThread the calling thread's mask; each
//   names the first change ("it changed the handling of SIGTERM", "it blocked
//   SIGTERM on the thread that called it", "it armed a timer (alarm or
//   setitimer)", "it made a timer (timer_create)"); a timer armed or made since
//   is ended, one that was there is left alone. Once KeepSignalHandling has
//   kept the state as it is (the program does so when it installs its handlers,
//   the trial's helper before its first file), every LoadLibrary and
//   FreeLibrary restores it as it returns, and RestoreSignalHandling does after
//   any other module code: the program's plug-in host after every call into a
//   plug-in, on the thread that made it (a ping on its worker). The thread's
//   mask is looked at by the calling thread (one system call); the process's
//   part (three rt_sigaction and three getitimer, each taking the process's
//   signal lock, and a pread of /proc/self/timers for every 4 KB of it, about
//   55 timers, and one that finds its end) by one thread at a time. So a check
//   alone makes 8 system calls with no POSIX timer in the process, 9 with 10
//   and 28 with 1000 (18 reads, and 3 brk as the text grows), and takes about 2
//   µs, 5 to 6 µs and 0.4 to 0.6 ms: the kernel's listing costs about 0.4 µs a
//   timer (bench README, "The signal-handling check after each plug-in call").
//   A call that finds another thread at it leaves it a request to look once
//   more, so that a look begins after every call's end while pings that end
//   together share looks (in a refresh pass of 250 servers, about one look for
//   every 2.5 pings). The kept state is a pointer swapped whole, read without a
//   lock. SignalHandlingRestores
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
