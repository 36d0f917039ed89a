// How the update-check thread waits for its interval: the real clock here,
// a clock that tests expire by hand in tests.
#pragma once

#include "win/types.h"

#include <condition_variable>
#include <functional>
#include <mutex>

class UpdateClock {
 public:
  virtual ~UpdateClock() = default;
  // Waits on `wake` (with `lock` held on entry and exit) until `woken` holds
  // (true) or `ms` milliseconds have passed (false). INFINITE has no limit.
  virtual bool WaitForWake(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           win::DWORD ms, const std::function<bool()>& woken);
};
