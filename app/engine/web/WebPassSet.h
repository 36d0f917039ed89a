// The threads of the running web output passes. The program keeps one set;
// Shutdown asks every running upload to stop and waits until each pass has
// ended (its data unmarked and released), so nothing of a pass outlives the
// engine.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class WebPassSet {
 public:
  WebPassSet() = default;
  ~WebPassSet() { Shutdown(); }
  WebPassSet(const WebPassSet&) = delete;
  WebPassSet& operator=(const WebPassSet&) = delete;

  // Runs the pass on a thread of its own; false after Shutdown (nothing
  // runs).
  bool Run(std::function<void()> pass);
  // True once Shutdown began: uploads give up at their next progress call.
  bool Stopping() const { return m_stopping.load(); }
  const std::atomic<bool>* StopFlag() const { return &m_stopping; }
  // The passes running now.
  int Running();
  // Stops taking passes, asks the running ones to give up and waits for
  // them. Safe twice.
  void Shutdown();

 private:
  struct Pass {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  // Joins the passes that have ended; the caller holds m_lock.
  void Reap();

  std::mutex m_lock;
  std::list<std::unique_ptr<Pass>> m_passes;
  std::atomic<bool> m_stopping{false};
};
