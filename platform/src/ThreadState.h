// What the layer knows of one thread: its small id, the condition variable
// it waits on, its message queue, the windows it owns and the mutexes it
// holds. Made on a thread's first call into the layer (or by CreateThread
// before the thread starts) and ended when the thread ends: its windows die,
// its senders are released with 0 and its mutexes are abandoned.
// `alive`, `queue` and `windows` are guarded by KernelLock(); `ownedMutexes`
// belongs to the thread itself; `waker` has its own lock.
#pragma once

#include "MessageQueue.h"
#include "ThreadWaker.h"
#include "win/types.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace win::detail {

struct KernelObject;

class ThreadState {
 public:
  ThreadState();
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  const DWORD id;
  bool alive = true;
  ThreadWaker waker;  // every wait of the thread sleeps on this
  MessageQueue queue{waker};
  std::unordered_set<HWND> windows;  // a thousand-fold removal stays cheap
  std::vector<std::shared_ptr<KernelObject>> ownedMutexes;
};

// The calling thread's state, made on first use.
ThreadState& CurrentThread();
std::shared_ptr<ThreadState> CurrentThreadShared();
// CreateThread makes the state first (its id is known before the thread
// runs); the new thread adopts it before anything else.
void AdoptThreadState(std::shared_ptr<ThreadState> state);
// Ends the calling thread's life in the layer now, not at thread exit (so
// that a thread handle is signalled only after the cleanup).
void EndCurrentThread();

}  // namespace win::detail
