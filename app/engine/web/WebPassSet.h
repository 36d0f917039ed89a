// The threads of the running web output passes. The program keeps one set;
// Shutdown asks every running pass to stop and waits until each has ended
// (its data unmarked and released), for 3 s at most: a pass held where no
// stop reaches it (a file system that does not answer) is left to end on
// its own thread with what it holds, and the program then ends without
// running destructors, as it does for a query worker left running.
#pragma once

#include "RVServices/RVHandle.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class WebReports;

class WebPassSet {
 public:
  // How long Shutdown waits for the passes, all together.
  static constexpr std::chrono::seconds kShutdownWait{3};

  WebPassSet();
  ~WebPassSet() { Shutdown(); }
  WebPassSet(const WebPassSet&) = delete;
  WebPassSet& operator=(const WebPassSet&) = delete;

  // Runs the pass on a thread of its own; false after Shutdown, or where
  // no thread could be started (nothing runs).
  bool Run(std::function<void()> pass);
  // True once Shutdown began: passes stop at their next step.
  bool Stopping() const { return m_shared->stopping.load(); }
  // The flag a pass watches; it outlives the set for a pass left running.
  std::shared_ptr<const std::atomic<bool>> StopFlag() const { return {m_shared, &m_shared->stopping}; }
  // The passes running now.
  int Running();
  // Stops taking passes, asks the running ones to stop and waits for them
  // (kShutdownWait at most). Safe twice.
  void Shutdown();
  // True once a Shutdown left a pass running.
  static bool PassesLeftRunning();
  // What the passes of that server have told the user, kept from pass to
  // pass (one pass of a server runs at a time).
  std::shared_ptr<WebReports> ReportsOf(const RVHandle& server);

 private:
  // What a pass's thread reaches; kept alive by the thread itself.
  struct Shared {
    std::atomic<bool> stopping{false};
    std::mutex lock;
    std::condition_variable ended;
  };
  struct Pass {
    std::thread thread;
    bool done = false;  // under Shared::lock
  };
  // Joins the passes that have ended; the caller holds m_shared->lock.
  void Reap();

  std::shared_ptr<Shared> m_shared;
  std::list<std::shared_ptr<Pass>> m_passes;
  std::map<RVHandle, std::shared_ptr<WebReports>> m_reports;  // under m_shared->lock
};
