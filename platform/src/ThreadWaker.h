// How a thread of the layer sleeps. The thread arms the waker, then looks at
// what it waits for (objects, its queue, a sent message's completion), then
// sleeps; whoever changes one of those calls Wake. The flag stays set until
// the next Arm, so a wake that comes between the look and the sleep is never
// lost. The waker's mutex is the innermost lock of the layer: Wake may be
// called under any other lock, and nothing is taken while it is held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace win::detail {

class ThreadWaker {
 public:
  using Clock = std::chrono::steady_clock;

  void Arm() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_woken = false;
  }
  // The caller keeps the sleeping thread's state alive (it holds a lock
  // under which the thread is registered, or a reference to it).
  void Wake() {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_woken = true;
    }
    m_wake.notify_one();
  }
  // Until woken since the last Arm, or until the deadline (null: none).
  void Sleep(const Clock::time_point* deadline = nullptr) {
    std::unique_lock<std::mutex> lock(m_lock);
    if (deadline)
      m_wake.wait_until(lock, *deadline, [this] { return m_woken; });
    else
      m_wake.wait(lock, [this] { return m_woken; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_woken = false;
};

}  // namespace win::detail
