// What the update-check thread shares with the GUI thread. Every field is
// guarded by `mutex`; `wake` is the manual-reset wake event.
#pragma once

#include "win/types.h"

#include <condition_variable>
#include <deque>
#include <mutex>

struct UpdateThreadState {
  std::mutex mutex;
  std::condition_variable wakeChanged;
  bool wake = false;
  // Milliseconds; INFINITE waits for commands only.
  win::DWORD wait = win::INFINITE;
  std::deque<int> commands;
  win::HWND notifyWindow = nullptr;
  // A check is running; how many have ended.
  bool checking = false;
  unsigned checksEnded = 0;
  // Set by the thread as it ends.
  bool finished = false;
  // Set by the owner's destructor; a check in progress gives up on it.
  bool stopping = false;
};
