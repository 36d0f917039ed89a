// The live threads of this process, as /proc lists them.
#pragma once

#include <filesystem>

inline int ThreadCount() {
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/task"); it != std::filesystem::directory_iterator(); ++it)
    ++count;
  return count;
}
