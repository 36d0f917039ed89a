// Threads, thread ids and time.
#include "win/sync.h"

#include "HandleTable.h"
#include "Kernel.h"
#include "ThreadState.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace win {

using detail::HandleTable;
using detail::KernelGuard;
using detail::KernelLock;
using detail::KernelObject;
using detail::ObjectKind;

HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* param, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<detail::ThreadState>();
  auto object = std::make_shared<KernelObject>(ObjectKind::Thread);
  HANDLE handle;
  {
    KernelGuard lock(KernelLock());
    handle = HandleTable::Get().Insert(object);
  }
  const DWORD id = state->id;
  try {
    std::thread([state, object, start, param]() mutable {
      detail::AdoptThreadState(std::move(state));
      DWORD code = start(param);
      // The thread's windows, queue and mutexes go before its handle is
      // signalled, so a waiter on the handle finds them gone.
      detail::EndCurrentThread();
      KernelGuard lock(KernelLock());
      object->exitCode = code;
      object->ended = true;
      object->WakeWaiters();
    }).detach();
  } catch (const std::system_error&) {
    KernelGuard lock(KernelLock());
    HandleTable::Get().Close(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = id;
  return handle;
}

BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode) {
  KernelGuard lock(KernelLock());
  auto thread = HandleTable::Get().Find(h, ObjectKind::Thread);
  if (!thread || !exitCode) {
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exitCode = thread->exitCode;
  return TRUE;
}

DWORD GetCurrentThreadId() { return detail::CurrentThread().id; }

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t GetTickCount64() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

}  // namespace win
