// Threads of the platform layer running a lambda, for tests.
#pragma once

#include "win/sync.h"

#include <memory>
#include <utility>

namespace rvtest {

// Runs fn (returning a DWORD) on a new thread of the layer; gives its handle.
template <typename Fn>
win::HANDLE StartThread(Fn fn, win::DWORD* threadId = nullptr) {
  auto* heap = new Fn(std::move(fn));
  return win::CreateThread(
      [](void* p) -> win::DWORD {
        std::unique_ptr<Fn> f(static_cast<Fn*>(p));
        return (*f)();
      },
      heap, threadId);
}

// Waits (30 s at most) for the thread, closes its handle and gives its exit
// code; WAIT_FAILED when it did not end in time.
inline win::DWORD FinishThread(win::HANDLE thread) {
  win::DWORD code = win::WAIT_FAILED;
  if (win::WaitForSingleObject(thread, 30000) == win::WAIT_OBJECT_0)
    win::GetExitCodeThread(thread, &code);
  win::CloseHandle(thread);
  return code;
}

}  // namespace rvtest
