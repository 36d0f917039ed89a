// An event, semaphore, mutex or thread behind a HANDLE. Each object has a
// lock of its own that guards everything in it but `kind` and `handleRefs`
// (the handle table's). Threads that wait on the object register in
// `waiters` and are woken, each through its own ThreadWaker, when its state
// changes. Lock order: KernelLock(), then object locks (several only in a
// wait-all, taken by ascending address), then a ThreadWaker's.
#pragma once

#include "win/sync.h"

#include <memory>
#include <mutex>
#include <vector>

namespace win::detail {

class ThreadState;

enum class ObjectKind { Event, Semaphore, Mutex, Thread };

struct KernelObject {
  explicit KernelObject(ObjectKind k) : kind(k) {}

  const ObjectKind kind;
  int handleRefs = 1;  // CloseHandle drops one, DuplicateHandle adds one
  std::mutex lock;
  std::vector<ThreadState*> waiters;

  // Event.
  bool manualReset = false;
  bool signalled = false;
  // Semaphore.
  LONG count = 0;
  LONG maximum = 0;
  // Mutex: owner 0 when free.
  DWORD owner = 0;
  int recursion = 0;
  bool abandoned = false;
  // Thread.
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;

  // The rest under `lock`.
  bool IsSignalledFor(const ThreadState& thread) const;
  // Takes the signalled object for the thread: an auto-reset event resets, a
  // semaphore counts down, a mutex becomes the thread's. Returns true when
  // the thread got a mutex whose previous owner ended holding it.
  static bool Acquire(const std::shared_ptr<KernelObject>& object, ThreadState& thread);
  // The owner ended: the mutex is free and the next taker learns so.
  void Abandon();
  void WakeWaiters();
};

}  // namespace win::detail
