// The background check for a newer version: a worker thread that waits for
// the chosen interval or for a command, and on each expiry or request asks
// the update service. The main window is its notify window.
//
// It waits through an UpdateClock (tests inject their own) and asks an
// IUpdateService (the program's is HttpUpdateService). It counts the checks
// that ended (GetProgress), which the Software Update pane watches. Stopping is
// bounded: the destructor queues the stop, a running check gives up on it, and
// the thread is waited for at most 30 s.
#pragma once

#include "update/IUpdateService.h"
#include "update/UpdateClock.h"
#include "update/UpdateThreadState.h"

#include "win/types.h"

#include <memory>
#include <optional>
#include <thread>

// Posted to the notify window when a newer version exists.
constexpr win::UINT WM_RV_UPDATE_FOUND = 0x87F;
// Posted to the notify window when a check ends without one; wParam is an
// UpdateCheckResult.
constexpr win::UINT WM_RV_UPDATE_CHECKED = 0x87E;

// Interval choices.
constexpr int UPDATE_INTERVAL_NEVER = -1;
constexpr int UPDATE_INTERVAL_DAILY = 0;
constexpr int UPDATE_INTERVAL_WEEKLY = 1;
constexpr int UPDATE_INTERVAL_MONTHLY = 2;

// Commands of the thread's queue.
constexpr int UPDATE_THREAD_STOP = 0;
constexpr int UPDATE_THREAD_NEW_INTERVAL = 1;
constexpr int UPDATE_THREAD_CHECK_NOW = 2;

class SilentUpdateCheckThread {
 public:
  // Made with its thread on first use; asks the HTTP update service.
  static SilentUpdateCheckThread* GetInstance();
  // Stops the thread and frees the instance at shutdown.
  static void DestroyInstance();

  // Starts the worker at once; it waits without end until an interval is
  // set or a command arrives.
  SilentUpdateCheckThread(std::shared_ptr<IUpdateService> service,
                          std::shared_ptr<UpdateClock> clock = std::make_shared<UpdateClock>());
  SilentUpdateCheckThread(const SilentUpdateCheckThread&) = delete;
  SilentUpdateCheckThread& operator=(const SilentUpdateCheckThread&) = delete;
  // Stops the worker; waits a bounded time for it to end.
  virtual ~SilentUpdateCheckThread();

  void SetNotifyWindow(win::HWND window);
  win::HWND GetNotifyWindow();
  // A choice outside the table keeps the wait but still wakes the thread.
  void SetInterval(int choice);
  void CheckNow();
  int GetLastInterval() const { return m_interval; }

  struct Progress {
    bool checking = false;  // a check runs now
    unsigned ended = 0;     // checks ended so far
  };
  Progress GetProgress();
  // The instance's, without making one: nothing once it is gone (a quit).
  static std::optional<Progress> ProgressOfInstance();

  // The wait of an interval choice; false for a choice outside the table.
  static bool WaitOfChoice(int choice, win::DWORD& ms);

 private:
  void queue(int command);
  static void Run(std::shared_ptr<UpdateThreadState> state,
                  std::shared_ptr<IUpdateService> service, std::shared_ptr<UpdateClock> clock);

  std::shared_ptr<UpdateThreadState> m_state;
  int m_interval = -1;
  std::thread m_thread;
};
