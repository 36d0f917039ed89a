// The one wait of the layer, used by every Wait* function, by SendMessage
// and by the message loop. Runs with KernelLock() held (through `lock`),
// releasing it only while asleep or while a sent message is handled.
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
// WAIT_OBJECT_0 + objects.size().
DWORD WaitLocked(KernelGuard& lock, ThreadState& me, const ObjectList& objects, bool waitAll,
                 DWORD milliseconds, bool messages);

// Handles the first message sent to the calling thread, if any, releasing the
// lock while its window procedure runs. False when none was queued.
bool HandleOneSent(KernelGuard& lock, ThreadState& me);

}  // namespace win::detail
