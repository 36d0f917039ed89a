// Events, semaphores, mutexes, handles and waits.
#include "win/sync.h"

#include "HandleTable.h"
#include "Wait.h"

#include <algorithm>

namespace win {

using detail::HandleTable;
using detail::KernelObject;
using detail::ObjectKind;

namespace {

HANDLE insert(std::shared_ptr<KernelObject> object) {
  // The handle table takes the object and returns the handle that names it.
  return HandleTable::Get().Insert(std::move(object));
}

using ObjectGuard = std::lock_guard<std::mutex>;

// Sets the thread's last error and returns FALSE, as the BOOL calls below do on failure.
BOOL failWith(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Resolves the handles of a wait; WAIT_FAILED (with the error set) when one is bad.
DWORD resolve(DWORD count, const HANDLE* handles, bool waitAll, detail::ObjectList& objects) {
  // A null array is allowed only when count is 0.
  if ((count > 0 && !handles) || count > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // Find without a kind accepts any object kind, so events, semaphores, mutexes and threads can
    // be mixed in one wait.
    auto object = HandleTable::Get().Find(handles[i]);
    if (!object) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    // Waiting for all of one object twice has no meaning.
    if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
    objects.push_back(std::move(object));
  }
  // Here WAIT_OBJECT_0 only means that every handle resolved.
  return WAIT_OBJECT_0;
}

DWORD wait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, bool messages) {
  detail::ThreadState& me = detail::CurrentThread();
  detail::ObjectList objects;
  // Handles are checked first, so a bad handle reports ERROR_INVALID_HANDLE even when the count
  // check below would also fail.
  if (resolve(count, handles, waitAll, objects) == WAIT_FAILED) return WAIT_FAILED;
  // An empty wait is allowed only when messages can end it, as MsgWaitForMultipleObjects with no
  // handles.
  if (count == 0 && !messages) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return detail::WaitForObjects(me, objects, waitAll, milliseconds, messages);
}

}  // namespace

HANDLE CreateEvent(bool manualReset, bool initialState) {
  auto event = std::make_shared<KernelObject>(ObjectKind::Event);
  event->manualReset = manualReset;
  // Only the flags are stored here; whether a wait clears an auto-reset event is decided by the
  // wait code.
  event->signalled = initialState;
  return insert(std::move(event));
}

BOOL SetEvent(HANDLE h) {
  // Find with a kind yields null for a handle of another kind, which fails as
  // ERROR_INVALID_HANDLE.
  auto event = HandleTable::Get().Find(h, ObjectKind::Event);
  if (!event) return failWith(ERROR_INVALID_HANDLE);
  // The flag is set and waiters are woken under the object's lock, so a waiter testing signalled
  // cannot miss the change.
  ObjectGuard guard(event->lock);
  event->signalled = true;
  event->WakeWaiters();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  auto event = HandleTable::Get().Find(h, ObjectKind::Event);
  if (!event) return failWith(ERROR_INVALID_HANDLE);
  ObjectGuard guard(event->lock);
  // No wake is needed, because clearing the flag makes no waiter ready.
  event->signalled = false;
  return TRUE;
}

HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount) {
  // For example, (0, 1) is accepted and (2, 1) is refused; the maximum must be at least 1.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto semaphore = std::make_shared<KernelObject>(ObjectKind::Semaphore);
  semaphore->count = initialCount;
  semaphore->maximum = maximumCount;
  return insert(std::move(semaphore));
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount) {
  auto semaphore = HandleTable::Get().Find(h, ObjectKind::Semaphore);
  if (!semaphore) return failWith(ERROR_INVALID_HANDLE);
  if (releaseCount <= 0) return failWith(ERROR_INVALID_PARAMETER);
  ObjectGuard guard(semaphore->lock);
  // Compares with the room left rather than with count + releaseCount, so the sum cannot overflow;
  // with maximum 5 and count 3, a release of 3 fails and the count stays 3.
  if (releaseCount > semaphore->maximum - semaphore->count) return failWith(ERROR_TOO_MANY_POSTS);
  if (previousCount) *previousCount = semaphore->count;
  semaphore->count += releaseCount;
  semaphore->WakeWaiters();
  return TRUE;
}

HANDLE CreateMutex(bool initialOwner) {
  detail::ThreadState& me = detail::CurrentThread();
  auto mutex = std::make_shared<KernelObject>(ObjectKind::Mutex);
  // Acquired without taking the lock, because no handle to the mutex exists yet.
  if (initialOwner) KernelObject::Acquire(mutex, me);  // nobody else sees it yet
  return HandleTable::Get().Insert(std::move(mutex));
}

BOOL ReleaseMutex(HANDLE h) {
  detail::ThreadState& me = detail::CurrentThread();
  auto mutex = HandleTable::Get().Find(h, ObjectKind::Mutex);
  if (!mutex) return failWith(ERROR_INVALID_HANDLE);
  ObjectGuard guard(mutex->lock);
  // Only the owning thread may release it, however deep its recursion.
  if (mutex->owner != me.id) return failWith(ERROR_NOT_OWNER);
  // Each nested acquire adds one to recursion; only the last release clears the owner, drops the
  // mutex from the thread's owned list and wakes waiters.
  if (--mutex->recursion == 0) {
    mutex->owner = 0;
    std::erase(me.ownedMutexes, mutex);
    mutex->WakeWaiters();
  }
  return TRUE;
}

BOOL CloseHandle(HANDLE h) {
  if (!HandleTable::Get().Close(h)) return failWith(ERROR_INVALID_HANDLE);
  return TRUE;
}

BOOL DuplicateHandle(HANDLE h) {
  // No new handle value is produced; AddRef is applied to the same handle.
  if (!HandleTable::Get().AddRef(h)) return failWith(ERROR_INVALID_HANDLE);
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  return wait(1, &h, false, milliseconds, false);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds) {
  return wait(count, handles, waitAll, milliseconds, false);
}

// Never waits for all, so any one object or a message ends the wait.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, DWORD milliseconds) {
  return wait(count, handles, false, milliseconds, true);
}

// Nothing to set up or tear down; every operation works directly on cs->m.
void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->m.lock(); }
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->m.try_lock() ? TRUE : FALSE; }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->m.unlock(); }

}  // namespace win
