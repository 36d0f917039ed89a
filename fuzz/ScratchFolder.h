// A private folder for one fuzz run, removed when the run exits: in
// /dev/shm where there is one (the settings store syncs every commit, which
// costs nothing in memory), else under /tmp.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzzscratch {

inline std::string Folder(const char* name) {
  static std::string folder;
  if (!folder.empty()) return folder;
  const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
  std::string pattern = std::string(base) + name + ".XXXXXX";
  if (!mkdtemp(pattern.data())) __builtin_trap();
  folder = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

}  // namespace fuzzscratch
