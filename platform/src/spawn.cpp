/*
 * Starts child processes with posix_spawn and collects their exit status. Spawn copies the
 * arguments and environment into writable buffers, points stdin (and, when quiet, stdout and
 * stderr) at /dev/null, maps the requested descriptors, and closes every higher one. The child
 * starts with no signals blocked and default dispositions, in a new session or its own process
 * group. ReapWhenDone waits on a detached thread and passes the status to a callback. ReapWithin
 * polls with a growing pause until a time bound. SignalText names a signal for messages.
 */
#include "win/spawn.h"

#include "win/codemark.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace win {

pid_t Spawn(const SpawnRequest& request) {
  // Copied because posix_spawn takes non-const char* arrays.
  std::vector<std::string> args = request.argv;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  std::vector<char*> envp;
  // envp is built only for an explicit environment; otherwise the child gets this process's
  // environ.
  if (request.environment) {
    env = *request.environment;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (request.quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // stderr is duplicated from the /dev/null just opened on descriptor 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  int highest = 2;
  // Each pair puts our descriptor `ours` at number `child` in the child. highest keeps the largest
  // number so that closefrom spares them; for example, children 3 and 7 give closefrom(8).
  for (const auto& [child, ours] : request.descriptors) {
    posix_spawn_file_actions_adddup2(&actions, ours, child);
    highest = std::max(highest, child);
  }
  if (!request.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.directory.c_str());
  // Closes every descriptor above the mapped ones in the child, including those opened without
  // close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, highest + 1);

  sigset_t none, handled;
  sigemptyset(&none);
  sigemptyset(&handled);
  // Every signal except the two that cannot be caught is reset to its default; the empty mask
  // clears whatever the calling thread blocks.
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) sigaddset(&handled, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &handled);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (request.group == SpawnRequest::Group::kSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    // A group id of 0 makes the child's own pid its process group.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  const int rc = posix_spawn(&pid, request.path.c_str(), &actions, &attr, argv.data(),
                             request.environment ? envp.data() : environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno, so it is stored in errno for
  // the caller.
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

void ReapWhenDone(pid_t pid, std::function<void(int status)> ended) {
  try {
    const ProgramCode own;  // whatever plug-in started the child
    std::thread([pid, ended = std::move(ended)] {
      int status = 0;
      // Retries only on EINTR; on any other error, ended still runs with status 0.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (ended) ended(status);
    }).detach();
  } catch (...) {
    // No thread to spare: the child stays a zombie until we exit.
  }
}

bool ReapWithin(pid_t pid, int& status, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  // The pause doubles from 200 µs (400, 800, … 12800) and then stays at 20 ms.
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    const pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    // A child that is already reaped or not ours gives ECHILD here.
    if (got < 0 && errno != EINTR) return false;  // not ours (any more)
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

std::string SignalText(int signal) {
  const char* name = sigabbrev_np(signal);
  const char* what = strsignal(signal);
  // sigabbrev_np gives the name without its prefix, e.g. "TERM" becomes "SIGTERM (Terminated)"; an
  // unnamed signal gives "signal N" with no description.
  std::string text = name ? std::string("SIG") + name : "signal " + std::to_string(signal);
  return what && name ? text + " (" + what + ")" : text;
}

}  // namespace win
