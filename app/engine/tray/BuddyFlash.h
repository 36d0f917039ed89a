// The flash thread of one tray record: the buddy picture for one second, the
// normal picture for two, for as long as flashing is on.
//
// The thread only keeps time. Each change of picture is posted to the GUI
// thread, which alone touches the tray; the thread never waits for the GUI
// thread, so the GUI thread may wait for it (Stop).
//
// Its flags are read and cleared under one lock, so a thread started as the
// last one ends never loses the switch; it waits on a stop event, so removing a
// flashing server (which waits for the thread) is prompt.
#pragma once

#include "win/types.h"

#include <functional>
#include <memory>
#include <mutex>

class BuddyFlash : public std::enable_shared_from_this<BuddyFlash> {
 public:
  static constexpr win::DWORD kBuddyMs = 1000;
  static constexpr win::DWORD kNormalMs = 2000;

  // Runs on the GUI thread: true shows the buddy picture, false the normal one.
  using Step = std::function<void(bool buddy)>;

  explicit BuddyFlash(Step step);
  ~BuddyFlash();
  BuddyFlash(const BuddyFlash&) = delete;
  BuddyFlash& operator=(const BuddyFlash&) = delete;

  // GUI thread. Stores the flag and starts the thread when it is on and none
  // runs. Off takes effect at the end of the current picture, which ends with
  // the normal picture.
  void Set(bool on);
  // GUI thread: ends the thread at once and waits for it; no step runs after
  // this, and Set does nothing any more.
  void Stop();
  bool IsRunning() const;

 private:
  static win::DWORD Run(void* param);
  void loop();
  void post(bool buddy);

  Step m_step;
  mutable std::mutex m_lock;  // guards m_flashing and m_running together
  bool m_flashing = false;
  bool m_running = false;
  win::HANDLE m_stop;              // set by Stop
  win::HANDLE m_thread = nullptr;  // the latest thread; GUI thread only
  bool m_stopped = false;          // GUI thread only
};
