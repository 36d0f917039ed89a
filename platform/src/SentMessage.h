// A message sent from one thread to a window of another. The sender blocks
// until `done`; the receiver (or whoever drops the message) completes it.
#pragma once

#include "win/window.h"

#include <memory>

namespace win::detail {

class ThreadState;

struct SentMessage {
  MSG msg;
  std::shared_ptr<ThreadState> sender;
  LRESULT result = 0;
  bool done = false;
  bool delivered = false;  // false: the window or its thread died first

  // Under KernelLock(): records the result and wakes the sender.
  void Complete(LRESULT value, bool reachedWindow);
};

}  // namespace win::detail
