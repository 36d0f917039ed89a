/*
 * Decides for each kind of object whether it counts as signalled for a given thread, and applies
 * what a successful wait takes from it. The callers hold the object's lock. Abandon and
 * WakeWaiters wake every registered waiter so that each one looks at the object again.
 */
#include "KernelObject.h"

#include "ThreadState.h"

namespace win::detail {

bool KernelObject::IsSignalledFor(const ThreadState& thread) const {
  switch (kind) {
    case ObjectKind::Event:
      return signalled;
    case ObjectKind::Semaphore:
      return count > 0;
    case ObjectKind::Mutex:
      // A mutex is signalled for its current owner too, so a recursive wait succeeds at once.
      return owner == 0 || owner == thread.id;
    case ObjectKind::Thread:
      return ended;
  }
  return false;
}

bool KernelObject::Acquire(const std::shared_ptr<KernelObject>& object, ThreadState& thread) {
  KernelObject& o = *object;
  switch (o.kind) {
    case ObjectKind::Event:
      // A manual-reset event stays signalled, so every waiter passes until it is reset.
      if (!o.manualReset) o.signalled = false;
      return false;
    case ObjectKind::Semaphore:
      // There is no check here: count > 0 must already hold, through IsSignalledFor.
      --o.count;
      return false;
    case ObjectKind::Mutex: {
      if (o.owner == thread.id) {
        ++o.recursion;
        return false;
      }
      o.owner = thread.id;
      o.recursion = 1;
      // Only a first acquisition is recorded; recursive ones just add to `recursion`.
      thread.ownedMutexes.push_back(object);
      bool wasAbandoned = o.abandoned;
      o.abandoned = false;
      return wasAbandoned;
    }
    case ObjectKind::Thread:
      return false;
  }
  return false;
}

void KernelObject::Abandon() {
  owner = 0;
  recursion = 0;
  abandoned = true;
  WakeWaiters();
}

void KernelObject::WakeWaiters() {
  for (ThreadState* waiter : waiters) waiter->waker.Wake();
}

}  // namespace win::detail
