#include "plugins/GuiWait.h"

#include "win/sync.h"

#include <algorithm>

bool WaitHandlingSentMessages(win::HANDLE object, win::DWORD milliseconds) {
  const bool bounded = milliseconds != win::INFINITE;
  const std::uint64_t deadline = win::GetTickCount64() + (bounded ? milliseconds : 0);
  for (;;) {
    win::DWORD left = win::INFINITE;
    if (bounded) {
      std::uint64_t now = win::GetTickCount64();
      left = now >= deadline ? 0 : static_cast<win::DWORD>(deadline - now);
    }
    win::DWORD r = win::MsgWaitForMultipleObjects(1, &object, left);
    if (r == win::WAIT_OBJECT_0 || r == win::WAIT_ABANDONED) return true;
    if (r != win::WAIT_OBJECT_0 + 1) return false;  // time-out or failure
    // Posted messages wait for the message loop: look again shortly, which
    // also handles whatever was sent meanwhile.
    win::DWORD slice = bounded ? std::min<win::DWORD>(left, 10) : 10;
    if (win::WaitForSingleObject(object, slice) == win::WAIT_OBJECT_0) return true;
    if (bounded && win::GetTickCount64() >= deadline) return false;
  }
}
