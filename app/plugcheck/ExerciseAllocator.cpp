#include "ExerciseAllocator.h"

#include <cstddef>
#include <cstdlib>

namespace {

// Kept out of the compiler's reach, so that no allocation is left out.
void* volatile g_taken;

}  // namespace

void ExerciseAllocator() {
  // The allocator's small classes are 16 bytes apart up to about 1 KiB; a
  // class caches a few freed blocks (glibc: 7) before its bins.
  constexpr std::size_t kSmallest = 24, kLargest = 1032, kStep = 16;
  constexpr int kBlocks = 16;
  void* blocks[kBlocks];
  for (std::size_t size = kSmallest; size <= kLargest; size += kStep) {
    for (void*& block : blocks) g_taken = block = std::malloc(size);
    for (void* block : blocks) std::free(block);
  }
}
