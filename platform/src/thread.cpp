// Threads, thread ids and time.
#include "win/sync.h"

#include "HandleTable.h"
#include "ThreadState.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace win {

using detail::HandleTable;
using detail::KernelObject;
using detail::ObjectKind;

namespace {

// A thread's stack, as large as the default one this code was written for.
// glibc's 8 MB default gives every thread its own page tables; with one
// thread per server that was a good part of starting to monitor many.
constexpr std::size_t kStackBytes = 1024 * 1024;

// Everything the new thread needs. CreateThread allocates it, and RunThread takes ownership and
// frees it.
struct ThreadStart {
  std::shared_ptr<detail::ThreadState> state;
  std::shared_ptr<KernelObject> object;
  LPTHREAD_START_ROUTINE start;
  void* param;
};

void* RunThread(void* raw) {
  std::unique_ptr<ThreadStart> run(static_cast<ThreadStart*>(raw));
  // Adopted before the start routine runs, so GetCurrentThreadId inside the thread returns the id
  // handed to the creator.
  detail::AdoptThreadState(std::move(run->state));
  DWORD code = run->start(run->param);
  // The thread's windows, queue and mutexes go before its handle is
  // signalled, so a waiter on the handle finds them gone.
  detail::EndCurrentThread();
  // Setting exitCode and ended under the lock and waking waiters is what signals the thread's
  // handle.
  std::lock_guard<std::mutex> guard(run->object->lock);
  run->object->exitCode = code;
  run->object->ended = true;
  run->object->WakeWaiters();
  return nullptr;
}

}  // namespace

HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* param, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto state = std::make_shared<detail::ThreadState>();
  auto object = std::make_shared<KernelObject>(ObjectKind::Thread);
  // The handle is inserted before the thread exists and is closed again if starting fails.
  HANDLE handle = HandleTable::Get().Insert(object);
  // Read now, because state is moved into the ThreadStart next.
  const DWORD id = state->id;
  auto* run = new (std::nothrow) ThreadStart{std::move(state), object, start, param};
  // nothrow lets a failed allocation follow the same ENOMEM path as a failed pthread call.
  int rc = run ? 0 : ENOMEM;
  if (run) {
    pthread_attr_t attr;
    rc = pthread_attr_init(&attr);
    if (rc == 0) {
      // Detached: no one joins the thread, and its end is reported only through the handle's
      // object.
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      pthread_attr_setstacksize(&attr, kStackBytes);
      pthread_t thread;
      rc = pthread_create(&thread, &attr, RunThread, run);
      pthread_attr_destroy(&attr);
    }
    // Only after a failure is `run` still ours to free; after a successful start, RunThread frees
    // it.
    if (rc != 0) delete run;
  }
  if (rc != 0) {
    HandleTable::Get().Close(handle);
    // Every start failure, whatever rc held, is reported as ERROR_NOT_ENOUGH_MEMORY.
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (threadId) *threadId = id;
  return handle;
}

bool StartThread(std::thread& thread, std::function<void()> run, const std::string& without) {
  try {
    thread = std::thread(std::move(run));
    return true;
  } catch (const std::system_error& e) {
    // An empty `without` fails silently; otherwise one line goes to stderr in a single write.
    if (without.empty()) return false;
    const std::string line = "Ravensight: no thread could be started (" + std::string(e.what()) +
                             ": the system's limit of threads or processes is reached, or memory is short); " +
                             without + ".\n";
    // The write's result is ignored; the caller learns of the failure only through the return
    // value.
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    return false;
  }
}

bool StartDetachedThread(std::function<void()> run, const std::string& without) {
  std::thread thread;
  if (!StartThread(thread, std::move(run), without)) return false;
  // The thread is detached only after it started.
  thread.detach();
  return true;
}

BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode) {
  auto thread = HandleTable::Get().Find(h, ObjectKind::Thread);
  if (!thread || !exitCode) {
    // A valid handle with a null exitCode gives ERROR_INVALID_PARAMETER; a bad handle gives
    // ERROR_INVALID_HANDLE.
    SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> guard(thread->lock);
  *exitCode = thread->exitCode;
  return TRUE;
}

DWORD GetCurrentThreadId() { return detail::CurrentThread().id; }

void Sleep(DWORD milliseconds) {
  // A zero delay only yields the processor.
  if (milliseconds == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

std::uint64_t GetTickCount64() {
  using namespace std::chrono;
  // Steady clock, so the value never goes back when the wall clock is changed; its zero point is
  // unspecified.
  return static_cast<std::uint64_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Truncated to 32 bits, so it wraps every 2^32 ms, about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

}  // namespace win
