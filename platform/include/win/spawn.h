// Starting a child process under one set of rules, for every program the
// system starts (games, document openers, sound players, the plug-in check's
// helpers): standard input from /dev/null, no descriptor inherited beyond
// those named, default handling of every signal and an empty signal mask,
// in a session or a process group of its own.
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
