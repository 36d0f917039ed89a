// The one wait of the layer for kernel objects, used by every Wait*
// function. The objects are looked at under their own locks; KernelLock() is
// taken only when messages count too. How it stays free of lost wake-ups:
// the thread registers with every object first, then, each round, arms its
// ThreadWaker, looks at the objects (and its queue), and sleeps only until a
// wake; any change after the look wakes it, since it is registered.
#pragma once

#include "Kernel.h"
#include "KernelObject.h"
#include "ThreadState.h"

#include <memory>
#include <vector>

namespace win::detail {

using ObjectList = std::vector<std::shared_ptr<KernelObject>>;

// Waits until one object (or, with `waitAll`, all of them at once) is
// signalled for `me`, and takes it: WAIT_OBJECT_0 + i, WAIT_ABANDONED + i, or
// WAIT_TIMEOUT. With `messages`, messages sent to the thread are handled
// meanwhile and a posted message (or a quit request) returns
// WAIT_OBJECT_0 + objects.size(). Called without any lock held.
DWORD WaitForObjects(ThreadState& me, const ObjectList& objects, bool waitAll,
                     DWORD milliseconds, bool messages);

// Handles the first message sent to the calling thread, if any, releasing the
// lock while its window procedure runs. False when none was queued.
bool HandleOneSent(KernelGuard& lock, ThreadState& me);

// With KernelLock() held through `lock` and the thread's waker armed before
// the caller looked at its queue: sleeps until woken (or the deadline),
// without the lock, and takes it again.
void SleepUnlocked(KernelGuard& lock, ThreadState& me,
                   const ThreadWaker::Clock::time_point* deadline = nullptr);

}  // namespace win::detail
