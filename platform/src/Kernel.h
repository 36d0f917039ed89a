// The lock of the windows side of the layer: it guards every message queue,
// window, class and the GUI thread's record. Kernel objects and the handle
// table have locks of their own (KernelObject.h, HandleTable.h); each thread
// sleeps on its own ThreadWaker, so a change wakes only the threads it
// concerns. Window procedures, hooks and posted tasks never run while it is
// held.
//
// - How it maps onto Linux: each kernel object has a mutex of its own, the
//   handle table another, and one process-wide lock (KernelLock) guards only
//   the windows side: queues, windows, classes, the GUI thread's record. Each
//   thread sleeps on a waker of its own (src/ThreadWaker.h: a mutex, a
//   condition variable and a flag) and is registered with the objects it waits
//   on, so a signal wakes only the threads waiting for that object (thousands
//   of ping workers parked on their own events cost nothing while idle). A wait
//   registers with every object, then each round arms its waker, looks at the
//   objects (each under its own lock) and, for MsgWaitForMultipleObjects, its
//   queue (under KernelLock), and sleeps until woken; whoever changes an object
//   or a queue wakes the registered threads, so a change after the look is
//   never lost. Wait-any looks at one object at a time; wait-all locks all its
//   objects at once in ascending address order, checks and takes them all or
//   none. Lock order: KernelLock, then object locks (more than one only in a
//   wait-all, by address), then a waker's, which takes nothing more; the handle
//   table's lock is held alone. The per-thread state hangs on a pthread key
//   whose destructor runs after all thread_local destructors. GetLastError is a
//   thread_local.
//
// - Why not one lock: with one lock for everything, every SetEvent, semaphore
//   release and wait of a thousand ping workers queued behind every other
//   (the profile: bench/README.md, "lock contention"). What is left is mostly
//   KernelLock in PostMessage and the message loops, and the condition
//   variables' wake-ups, one per hand-over, which the one-worker-per-server
//   design needs.
#pragma once

#include <mutex>

namespace win::detail {

std::mutex& KernelLock();
using KernelGuard = std::unique_lock<std::mutex>;

}  // namespace win::detail
