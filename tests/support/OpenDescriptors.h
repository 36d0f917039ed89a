// How many file descriptors the process has open now: what a socket kept
// (or left) by the code under test shows as.
#pragma once

#include <filesystem>

inline int OpenDescriptors() {
  int count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  // The directory's own descriptor, open while it is listed.
  return count - 1;
}
