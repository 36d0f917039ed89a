// The program's own loads of plug-in files, marked in "plugin-loads" beside
// the trials' verdicts (PluginFileCheck): a file passed its trial and may
// still crash, hang or throw when the program loads it (another command
// line, another environment). A file is refused at a later start only on
// evidence this process saw, kept there with why (a clause that reads after
// "At an earlier start, "; a start made again within the same launch says
// "At this start, ..., and Ravensight started again without it."):
// - it threw ("it threw <exception> while loading");
// - it crashed: a fault signal while a thread ran its code (PluginFault
//   writes "it crashed in its ping (SIGSEGV)" from its handler);
// - it hung: one of the start's calls into it (its load, a question about
//   what it can do, its teardown, its unloading, adding one of its servers)
//   passed its bound ("it hung while loading", "it hung in AddServer"). The refusal is
//   kept, and the program starts itself again without the file, as after a
//   throw (below); a quit under way is left to its deadline.
// A load under way is marked too ("L"), with no verdict: the process may
// have been ended from outside (kill -9, the OOM killer, a power cut, a
// quit's deadline). Such a mark gets the file tried again, carried as a
// doubt ("D") until it loads; a file whose last two tries were both cut
// so is refused (kEndedTwice). Refusals are kept with the verdicts until
// the file changes.
//
// The marks are plain writes: the fault is the process's, not the machine's,
// and the kernel keeps what was written when the process dies.
//
// A load that throws out of the system's loader leaves its lock held by the
// loading thread for the rest of the process (see win/module.h): every
// other thread that needs the loader would wait for ever. A hang holds the
// start's thread for ever. Either way the refusal is kept in the marks, and
// the program starts itself again (the same program and arguments, the
// single-instance lock handed over: no other start gets in between), once
// for each such file and at most kMostRestarts times in a row; a file it was
// started again for is never loaded by it, whatever the file became
// meanwhile. Where that chain ends (its bound, or an exec that fails), the
// program is started once more only to show why in a window (kEndedNote).
//
// While one of the start's calls takes long, a later start is told what the
// program waits for (win::SingleInstance::SetStatus).
//
// Only the program turns the marks on (Enable); trial helpers and tests load
// without them.
//
// A hang is one of the start's calls passing 10 s of its own time (wall time
// less what the start's thread waited for a core, read from its schedstat, and
// less the time the process did not run at all: stopped, frozen, traced),
// seen by a watch thread that lives during the start (Watch; a call inside a
// watched one is the outer call's; after the start a gated call costs one
// atomic load more). While a call of the start has taken 2 s, a later start is
// told the file and the call, and during a restart that the program starts
// again without the file. The restart is an execve of /proc/self/exe with the
// same arguments (win::SingleInstance::KeepAcrossExec hands the lock and
// listening socket across; every other descriptor is close-on-exec); the files
// go along in RAVENSIGHT_RESTARTED_FOR, also where nothing could be kept. After
// kMostRestarts in a row (throws and hangs together), or where the program
// cannot start again, it ends with status 1 and a message on standard error,
// and starts itself once more only to show it (RAVENSIGHT_ENDED_NOTE: nothing
// else of that start runs; the window names every file the chain refused,
// with its folder and why, and what the user can do; closed, it ends with
// status 1, at a termination request with 0); the next start refuses the
// files. The termination signals stay blocked across each of these execs, and
// a start made so takes one sent meanwhile once it handles them. A throw out of
// DllMain, the init entry or RVPM_SETUP leaves the loader free: the file is
// refused the same way and the start goes on.
//
// The marks' folder is made if it is not there yet (the very first start comes
// before the store makes it). A file there that is not ours (another format,
// over 1 MiB), or what is no file, is kept aside as "plugin-loads.not-ours" and
// new marks are made; where the marks cannot be kept (that name taken too, a
// folder that cannot be written, a write that fails) the loads go on unmarked.
// Either is said on standard error and once in the error window, with what to
// do (TakeNotices). The way back for a file that does not change is the window
// menu's Retry Refused Plugins (ForgetRefusals), or the help's command that
// removes plugin-checks and plugin-loads while no start holds the instance's
// lock.
//
// A start ended before it reached a file leaves that file's doubt as it was. A
// refusal is kept in plugin-checks (a "P" line) until the file changes; its
// servers are kept as a refused file's are, and the error window names it.
#pragma once

#include "plugins/PluginCode.h"

#include <cstddef>
#include <string>
#include <vector>

namespace PluginLoadMark {

struct Left {
  std::string path;
  std::string identity;
  std::string why;
};

// From now on loads are marked in `file` ("" turns it off). What earlier
// processes left there is read first (see TakeLeft). A file there that is
// not ours (another format, too large) is said on standard error and kept
// aside as "<file>.not-ours", never cut; so is a folder, a FIFO or a link
// there. What the user should know of the marks (they cannot be kept, or a
// file was put aside) waits for TakeNotices. The calling thread is the
// start's: only its calls are watched for a hang.
void Enable(const std::string& file);
bool Enabled();
// The marks file beside the settings store.
std::string DefaultFile();

// What the user is to be told of the marks, once (later calls give none).
std::vector<std::string> TakeNotices();
// The refusals the earlier processes left, once (later calls give none):
// each file still as it was then, with why it is refused.
std::vector<Left> TakeLeft();
// The refusals this process still keeps in the marks (its own throws, and
// those read at Enable and not yet taken), by path.
std::vector<std::string> Refusals();
// The user's way back: those refusals are forgotten and the marks written
// without them (the files are tried again at the next start); gives their paths.
std::vector<std::string> ForgetRefusals();
// True for a file this process was started again for (`why` then the
// throw's words): never loaded here, whatever it became meanwhile.
bool StartedAgainFor(const std::string& path, std::string* why = nullptr);

// Around one load of `path` (full path): Begin before, End when it returns.
void Begin(const std::string& path);
void End(const std::string& path);
// The load threw: the refusal is kept at once. When the throw left the
// system's loader locked, the program starts itself again (no return), or
// ends past the restarts' bound; unless a quit is under way (its deadline
// ends the process).
void Threw(const std::string& path, const std::string& why, bool loaderLocked);

// One call into a file's code, watched for a hang when it is one of the
// start's (made on the start's thread before StartDone); a call inside a
// watched one is the outer call's. Nothing is written unless it hangs.
class Watch {
 public:
  Watch(const std::string& path, PluginCode::Place place);
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

 private:
  unsigned long m_id = 0;
  bool m_outer = false;
};
// The start is through: its calls are no longer watched.
void StartDone();
// How long one of the start's calls may take before it counts as a hang:
// its own time, not what its thread waited for a core nor a time the
// process did not run (stopped, frozen, held by a debugger).
inline constexpr int kHangSeconds = 10;

// For the fault handler (async-signal-safe): appends one "R" line to the
// marks, once; false when there are no marks.
bool AppendFromSignal(const char* line, std::size_t size) noexcept;

// The environment variable that carries the files a start was repeated for.
inline constexpr char kRestartedFor[] = "RAVENSIGHT_RESTARTED_FOR";
inline constexpr int kMostRestarts = 8;
// The environment variable that carries why the restarts ended: a start
// that finds it shows it in a window and ends.
inline constexpr char kEndedNote[] = "RAVENSIGHT_ENDED_NOTE";

// The refusal of a file whose last two tries were both cut short.
inline constexpr char kEndedTwice[] = "Ravensight ended while loading it, at each of its last two tries";

}  // namespace PluginLoadMark
