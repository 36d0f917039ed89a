/*
 * Runs test bodies in forked children and brings their returned text back through a pipe. The
 * parent reads until the write end closes, then reaps the child and appends its wait status if it
 * did not exit with 0. AsUnprivilegedUser forks only when running as root, so dropping to nobody
 * never changes the test process itself.
 */
#include "ChildProcess.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

std::string RunInChild(const std::function<std::string()>& body, unsigned alarmSeconds) {
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return "no fork";
  }
  if (pid == 0) {
    close(fds[0]);
    alarm(alarmSeconds);
    const std::string out = body();
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    // _exit skips the parent's atexit handlers and static destructors, and does not flush stdio
    // buffers copied by fork.
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out += "\nthe child ended with status " + std::to_string(status);
  return out;
}

bool GiveRootUp() {
  constexpr uid_t kNobody = 65534;
  // Groups and gid are changed before uid, because once the uid is nobody the process may no
  // longer change them.
  return setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
         setresuid(kNobody, kNobody, kNobody) == 0;
}

std::string AsUnprivilegedUser(const std::function<std::string()>& body, unsigned alarmSeconds) {
  if (geteuid() != 0) return body();
  return RunInChild([&body] { return GiveRootUp() ? body() : std::string("could not give root up"); }, alarmSeconds);
}
