/*
 * Waits on the condition variable without a limit for INFINITE, otherwise for at most `ms`
 * milliseconds, and reports whether the predicate held.
 */
#include "update/UpdateClock.h"

#include <chrono>

bool UpdateClock::WaitForWake(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                              win::DWORD ms, const std::function<bool()>& woken) {
  if (ms == win::INFINITE) {
    wake.wait(lock, woken);
    return true;
  }
  return wake.wait_for(lock, std::chrono::milliseconds(ms), woken);
}
