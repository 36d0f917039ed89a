// The GUI thread of the process: its state, an internal message window that
// runs calls and tasks for other threads, and the tasks queued to it.
// Everything here runs under KernelLock().
#pragma once

#include "ThreadState.h"

#include <deque>
#include <functional>
#include <memory>

namespace win::detail {

class GuiThread {
 public:
  static GuiThread& Get();

  std::shared_ptr<ThreadState> thread;  // null: no GUI thread
  HWND window = nullptr;                // the internal window, owned by `thread`
  std::deque<std::function<void()>> tasks;

  // The thread ended or stopped being the GUI thread; returns the tasks not
  // run, to be run or destroyed outside the lock.
  std::deque<std::function<void()>> Forget();
};

}  // namespace win::detail
