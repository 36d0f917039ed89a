/*
 * Runs a program directly with posix_spawn, without a shell, and collects its stdout, stderr and
 * exit code. BinDir tells the tests where the built programs are.
 */
#include "support/RunProgram.h"

#include "win/module.h"
#include "win/text.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

std::string BinDir() {
  const char* dir = std::getenv("RV_BIN_DIR");
  // A non-empty RV_BIN_DIR wins; otherwise bin lies beside the test program's folder.
  if (dir && *dir) return dir;
  return win::WideToUtf8(win::GetProgramFolder()) + "/../bin";
}

ProgramResult RunProgram(const std::string& path, const std::vector<std::string>& args) {
  int out[2], err[2];
  // O_CLOEXEC keeps the pipes out of the child except as the descriptors duplicated onto 1 and 2.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close the write ends, or read never sees end of file after the child exits.
  close(out[1]);
  close(err[1]);
  ProgramResult result;
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    throw std::runtime_error("cannot start " + path);
  }
  // Both pipes are polled together, so a child that fills one pipe while the other is idle cannot
  // stall.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal leaves exitCode at -1.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}
