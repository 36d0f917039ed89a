// A private folder for one fuzz run, removed when the run exits: in
// /dev/shm where there is one (the settings store syncs every commit, which
// costs nothing in memory), else under TMPDIR (or /tmp). Its name carries
// the process's id, so that the next run sweeps the folders of runs that
// ended without their exit handlers (a crash, a time-out, a kill).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace fuzzscratch {

// Removes base/name.PID.* whose process is gone.
inline void SweepLeft(const std::string& base, const std::string& name) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.compare(0, name.size() + 1, name + ".") != 0) continue;
    const std::size_t dot = entry.find('.', name.size() + 1);
    if (dot == std::string::npos) continue;
    const std::string digits = entry.substr(name.size() + 1, dot - name.size() - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    if (pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

inline std::string Folder(const char* name) {
  static std::string folder;
  if (!folder.empty()) return folder;
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
  SweepLeft(base, name);
  std::string pattern = base + "/" + name + "." + std::to_string(getpid()) + ".XXXXXX";
  if (!mkdtemp(pattern.data())) __builtin_trap();
  folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

}  // namespace fuzzscratch
