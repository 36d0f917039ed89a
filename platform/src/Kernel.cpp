#include "Kernel.h"

namespace win::detail {

std::mutex& KernelLock() {
  // Never destroyed: threads still running at exit may use it.
  static auto* lock = new std::mutex;
  return *lock;
}

}  // namespace win::detail
