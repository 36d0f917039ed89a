// Kernel-style synchronisation objects, waits and threads.
//
// - Objects: events (manual and auto reset), semaphores (count and maximum;
//   ERROR_TOO_MANY_POSTS beyond it), mutexes (recursive, owned by a thread;
//   ReleaseMutex by another thread fails with ERROR_NOT_OWNER) and threads.
//   Unnamed only. Each HANDLE is reference counted: DuplicateHandle adds one,
//   CloseHandle drops one, the last one frees the handle. An object a thread
//   still waits on (or a running thread) lives on until it is done with it.
// - Abandoned mutexes: when a thread ends owning a mutex, the next wait that
//   takes it returns WAIT_ABANDONED (+ index) and gets ownership.
// - Waits: WaitForSingleObject, WaitForMultipleObjects (wait-any gives the
//   lowest signalled index; wait-all takes all objects at one moment and
//   nothing before; the same object twice in a wait-all is
//   ERROR_INVALID_PARAMETER), with time-outs in milliseconds or INFINITE;
//   WAIT_FAILED with ERROR_INVALID_HANDLE for a bad or closed handle.
//   MsgWaitForMultipleObjects also returns WAIT_OBJECT_0 + count when a message
//   is posted to the caller (or a quit is requested), and handles messages sent
//   to it while it waits.
// - Threads: CreateThread runs a std::thread (default stack) that is detached;
//   the handle is signalled when the routine has returned and the thread's
//   windows, queue and mutexes are gone; GetExitCodeThread gives STILL_ACTIVE
//   until then. GetCurrentThreadId gives small numbers from 1 up, never 0 and
//   never reused; any thread gets one on first use. The threads the layer makes
//   for itself (socket notices, sounds, a child's reaping, the store's check,
//   the quit's deadline) start under no plug-in file's mark (win::ProgramCode),
//   whatever plug-in code called it; the program marks every other thread
//   started while a file's code runs as that file's (PluginThreadStart.h).
// - Sleep, GetTickCount and GetTickCount64 use the monotonic clock
//   (milliseconds since boot); critical sections are recursive mutexes.
#pragma once

#include "win/types.h"

#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace win {

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Events, semaphores, mutexes and threads are HANDLEs: reference counted,
// released by CloseHandle. Names are not supported here (null only).
HANDLE CreateEvent(bool manualReset, bool initialState);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);
HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount);
BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount = nullptr);
// Recursive, owned by a thread; a wait on a mutex whose owner ended gives
// WAIT_ABANDONED (and ownership).
HANDLE CreateMutex(bool initialOwner);
BOOL ReleaseMutex(HANDLE h);
BOOL CloseHandle(HANDLE h);
BOOL DuplicateHandle(HANDLE h);  // one more reference on the same object

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds);
// As WaitForMultipleObjects (wait-any), but also returns WAIT_OBJECT_0 + count
// when a message is queued for the calling thread. Messages sent to the
// caller's windows while it waits are handled before it returns.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, DWORD milliseconds);

using LPTHREAD_START_ROUTINE = DWORD (*)(void* param);
// Starts a thread; its handle is signalled when it ends. threadId may be null.
HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* param, DWORD* threadId = nullptr);
BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode);  // STILL_ACTIVE while running
// A thread of the program's own, where the system may refuse one (its limit
// of threads or processes reached, no memory for a stack): std::thread then
// throws, and a throw that leaves a thread or main ends the process by
// terminate. These say it on standard error instead, with `without` (what
// the program does without that thread, a clause; nothing where it is
// empty), and give false; the caller goes on so.
bool StartThread(std::thread& thread, std::function<void()> run, const std::string& without);
bool StartDetachedThread(std::function<void()> run, const std::string& without);
constexpr DWORD STILL_ACTIVE = 259;
DWORD GetCurrentThreadId();  // never 0

void Sleep(DWORD milliseconds);
// Monotonic milliseconds.
DWORD GetTickCount();
std::uint64_t GetTickCount64();

// Recursive critical section.
struct CRITICAL_SECTION {
  std::recursive_mutex m;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
BOOL TryEnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

}  // namespace win
