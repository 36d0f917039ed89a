// The lock of the windows side of the layer: it guards every message queue,
// window, class and the GUI thread's record. Kernel objects and the handle
// table have locks of their own (KernelObject.h, HandleTable.h); each thread
// sleeps on its own ThreadWaker, so a change wakes only the threads it
// concerns. Window procedures, hooks and posted tasks never run while it is
// held.
#pragma once

#include <mutex>

namespace win::detail {

std::mutex& KernelLock();
using KernelGuard = std::unique_lock<std::mutex>;

}  // namespace win::detail
