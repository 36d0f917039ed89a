// The one lock of the layer. It guards every kernel object, handle, message
// queue, window and class; each thread waits on a condition variable of its
// own under it, so a change wakes only the threads it concerns. Window
// procedures, hooks and posted tasks never run while it is held.
#pragma once

#include <mutex>

namespace win::detail {

std::mutex& KernelLock();
using KernelGuard = std::unique_lock<std::mutex>;

}  // namespace win::detail
