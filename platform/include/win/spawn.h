// Starting a child process under one set of rules, for every program the
// system starts (games, document openers, sound players, the plug-in check's
// helpers): standard input from /dev/null, no descriptor inherited beyond
// those named, default handling of every signal and an empty signal mask,
// in a session or a process group of its own.
//
// Nothing goes through a shell. SplitCommandLine follows CommandLineToArgvW:
// blanks are space and tab; 2n backslashes before a quote give n and a quote
// that opens or closes, 2n+1 give n and a literal quote; "" inside quotes gives
// a quote and ends the quoted part (the older rule that CommandLineToArgvW
// keeps; newer C runtimes stay inside the quotes). The program-path rule for
// the first argument (up to the next quote or blank, no escapes) is there on
// request (firstIsProgram) and off by default, because our callers split
// parameter strings, where the first token is an ordinary argument.
// QuoteArgument is its inverse.
//
// Every child the system starts (a game, the document opener, a sound player, a
// plug-in trial's helper) is started by Spawn (win/spawn.h) under one set of
// rules: posix_spawn (never fork of the threaded program), standard input from
// /dev/null, every descriptor from 3 up closed (addclosefrom_np) but those the
// caller names, the signal mask emptied and every signal's handling reset to
// its default, and a session of its own (so that a game keeps running when our
// terminal goes) or a process group of its own (a trial's helper, ended with
// whatever it started). StartProcess uses it: argv[0] is a path (a relative one
// is made absolute against our folder before the child changes folder) or a
// name looked up on PATH; the working folder is set with
// posix_spawn_file_actions_addchdir_np. SignalText names a signal ("SIGSEGV
// (Segmentation fault)") for the check's reasons and the sound player's reports
// alike.
//
// Reaping: every child gets a small detached thread that blocks in waitpid(pid)
// for that one process id (ReapWhenDone), or, where the caller waits,
// ReapWithin polls for it within a bound. A double fork is not possible with
// posix_spawn, and a SIGCHLD handler or waitpid(-1) would take exit statuses
// that other code waits for; a per-pid wait touches nothing else. Children are
// few (joins, opened documents), so a thread each is cheap.
//
// ShellExecute(owner, "open" or null, file, parameters, directory, show):
//
// - URL (scheme: with a scheme of two letters or more), folder, or a file that
//   is neither ELF nor #! script: result the opener with the target as one
//   argument; SE_ERR_NOASSOC (31) when it cannot be started
// - ELF file or #! script with execute permission: result started with the
//   parameters split by the rules above, in directory
// - such a file without execute permission, or a file that cannot be read:
//   result SE_ERR_ACCESSDENIED (5)
// - a program the system cannot run (ENOEXEC): result SE_ERR_BADFORMAT (11)
// - no such file: result SE_ERR_FNF (2)
// - no such directory, or a path through a non-folder: result SE_ERR_PNF (3)
// - another verb: result SE_ERR_NOASSOC (31)
// - out of resources: result SE_ERR_OOM (0)
//
// A relative file is looked for in directory (the join launcher passes the file
// name and its folder), else in the current folder, then as a bare name on
// PATH. GetLastError gives the matching ERROR_ code. The opener is xdg-open, or
// the program named by RAVENSIGHT_OPENER (tests use a recorder). The show
// command and owner are not used.
//
// OpenDocument(document, ended) opens a file, folder or URL with the opener as
// ShellExecute does and hands the opener's wait status to ended on its reaping
// thread: xdg-open that finds no program for the document starts and then ends
// with an error status, which the help command reports.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace win {

struct SpawnRequest {
  std::string path;  // the program file (no PATH lookup)
  std::vector<std::string> argv;
  const std::vector<std::string>* environment = nullptr;  // null: this process's
  std::string directory;                                  // empty: the current one
  bool quiet = false;  // standard output and error to /dev/null (else ours)
  std::vector<std::pair<int, int>> descriptors;  // the child's descriptor, ours to give it (above 2)
  // A session of its own keeps a game running when our terminal goes; a
  // group of its own lets a caller end the child with whatever it started.
  enum class Group { kSession, kProcessGroup } group = Group::kSession;
};

// The child's process id, or -1 with errno set (ENOENT, EACCES, ENOEXEC, ...).
pid_t Spawn(const SpawnRequest& request);

// Reaps one child (no other: other code's waits stay as they are) on a
// thread of its own; `ended` gets its wait status there.
void ReapWhenDone(pid_t pid, std::function<void(int status)> ended = {});
// Waits at most `bound` for the child to end: true, with its status, once
// reaped. A child in an uninterruptible wait may outlast any bound.
bool ReapWithin(pid_t pid, int& status, std::chrono::milliseconds bound);

// "SIGSEGV (Segmentation fault)", or "signal N" for one without a name.
std::string SignalText(int signal);

}  // namespace win
