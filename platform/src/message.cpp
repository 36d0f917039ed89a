// Sent and posted messages, the message loop and the wake hook.
#include "win/window.h"

#include "Kernel.h"
#include "ThreadState.h"
#include "Wait.h"
#include "WindowTable.h"

#include <algorithm>
#include <chrono>

namespace win {

using detail::KernelGuard;
using detail::KernelLock;
using detail::WindowTable;

namespace {

// Calls the wake hook returned by a queue outside the lock.
void callHook(KernelGuard& lock, const std::function<void()>& hook) {
  // With no hook the lock stays held; otherwise the caller gets its guard back unlocked, since the
  // hook may take KernelLock() itself.
  if (!hook) return;
  lock.unlock();
  hook();
}

}  // namespace

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto me = detail::CurrentThreadShared();
  KernelGuard lock(KernelLock());
  detail::Window* window = WindowTable::Get().Find(hwnd);
  if (!window) {
    lock.unlock();
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Same owner thread: the procedure runs at once, without queueing and without the lock.
  if (window->owner == me) {
    lock.unlock();
    return detail::CallWindowProcedure(hwnd, msg, wParam, lParam);
  }
  auto sent = std::make_shared<detail::SentMessage>();
  sent->msg = MSG{hwnd, msg, wParam, lParam};
  sent->sender = me;
  std::function<void()> hook = window->owner->queue.Send(sent);
  callHook(lock, hook);
  // Taken again only if a hook ran and dropped it.
  if (!lock.owns_lock()) lock.lock();
  // Blocked, but still the owner of our own windows: messages sent to them
  // (also by the thread we wait for) are handled here.
  for (;;) {
    // Armed before done is read, so a completion after the read still ends the sleep below.
    me->waker.Arm();
    if (sent->done) break;
    // The lock may be dropped while a procedure runs, so the loop starts over and reads done
    // again.
    if (detail::HandleOneSent(lock, *me)) continue;
    detail::SleepUnlocked(lock, *me);
  }
  // Not delivered: the error is set, and the result is what the SentMessage holds.
  if (!sent->delivered) {
    lock.unlock();
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  }
  return sent->result;
}

BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // A null window posts to the calling thread itself.
  std::shared_ptr<detail::ThreadState> me = hwnd ? nullptr : detail::CurrentThreadShared();
  KernelGuard lock(KernelLock());
  // Raw pointer is enough: the window's owner pointer keeps that thread state alive while the lock
  // is held.
  detail::ThreadState* target = me.get();
  if (hwnd) {
    detail::Window* window = WindowTable::Get().Find(hwnd);
    if (!window) {
      lock.unlock();
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    target = window->owner.get();
  }
  callHook(lock, target->queue.Post(MSG{hwnd, msg, wParam, lParam}));
  return TRUE;
}

UINT RegisterWindowMessage(const wchar_t* name) {
  // A null or empty name is refused before the lock is taken.
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  KernelGuard lock(KernelLock());
  return WindowTable::Get().MessageNumber(name);
}

BOOL GetMessage(MSG* msg) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  detail::ThreadState& me = detail::CurrentThread();
  KernelGuard lock(KernelLock());
  for (;;) {
    me.waker.Arm();
    if (detail::HandleOneSent(lock, me)) continue;
    // Quit is looked at only when no posted message is left, so messages posted after
    // PostQuitMessage still come first.
    if (me.queue.TakePosted(*msg)) return TRUE;
    if (me.queue.HasQuit()) {
      *msg = me.queue.TakeQuit();
      return FALSE;
    }
    detail::SleepUnlocked(lock, me);
  }
}

// Every sent message is handled before the posted queue is looked at; remove is passed on to
// TakePosted and TakeQuit.
BOOL PeekMessage(MSG* msg, bool remove) {
  if (!msg) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  detail::ThreadState& me = detail::CurrentThread();
  KernelGuard lock(KernelLock());
  while (detail::HandleOneSent(lock, me)) {
  }
  if (me.queue.TakePosted(*msg, remove)) return TRUE;
  if (me.queue.HasQuit()) {
    *msg = me.queue.TakeQuit(remove);
    return TRUE;
  }
  return FALSE;
}

// Handles no sent messages; only posted ones for hwnd within first..last are looked at.
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last) {
  if (!msg || !hwnd) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  detail::ThreadState& me = detail::CurrentThread();
  KernelGuard lock(KernelLock());
  return me.queue.TakePostedFor(hwnd, first, last, *msg) ? TRUE : FALSE;
}

// A null message or window returns 0 without setting an error.
LRESULT DispatchMessage(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  {
    detail::ThreadState& me = detail::CurrentThread();
    KernelGuard lock(KernelLock());
    detail::Window* window = WindowTable::Get().Find(msg->hwnd);
    // Only the owner thread may dispatch; another thread gets ERROR_ACCESS_DENIED.
    long error = !window ? ERROR_INVALID_WINDOW_HANDLE
                 : window->owner.get() != &me ? ERROR_ACCESS_DENIED
                                              : ERROR_SUCCESS;
    if (error != ERROR_SUCCESS) {
      lock.unlock();
      SetLastError(static_cast<DWORD>(error));
      return 0;
    }
  }
  // Called after the guard's scope ends, so the procedure may call back into the layer.
  return detail::CallWindowProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
  detail::ThreadState& me = detail::CurrentThread();
  KernelGuard lock(KernelLock());
  callHook(lock, me.queue.PostQuit(exitCode));
}

void PumpPendingMessages() {
  detail::ThreadState& me = detail::CurrentThread();
  KernelGuard lock(KernelLock());
  // Cleared before draining, so a post made during the pump asks for a new wake-up.
  me.queue.ClearWakePending();
  // Only what is queued now: a procedure that posts again is served by the
  // next wake-up, so a Qt loop that calls this is never starved.
  std::size_t budget = me.queue.PostedCount();
  for (;;) {
    while (detail::HandleOneSent(lock, me)) {
    }
    MSG msg;
    if (budget == 0 || !me.queue.TakePosted(msg)) return;
    --budget;
    // DispatchMessage takes the lock itself.
    lock.unlock();
    DispatchMessage(&msg);
    lock.lock();
  }
}

bool PumpMessagesUntil(const std::function<bool()>& until, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // `until` may turn true without any message, so the wait is sliced.
  constexpr auto kSlice = std::chrono::milliseconds(5);
  const Clock::time_point deadline = Clock::now() + timeout;
  detail::ThreadState& me = detail::CurrentThread();
  for (;;) {
    if (until()) return true;
    PumpPendingMessages();
    if (until()) return true;
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    KernelGuard lock(KernelLock());
    me.waker.Arm();
    // Checked after Arm, so a message that arrives before the sleep still wakes it.
    if (!me.queue.HasSent() && !me.queue.HasPosted()) {
      // With a 12 ms timeout the sleeps last at most 5, 5 and 2 ms, and `until` is tested after
      // each.
      const Clock::time_point until = std::min(deadline, now + kSlice);
      detail::SleepUnlocked(lock, me, &until);
    }
  }
}

void SetThreadWakeHook(std::function<void()> hook) {
  detail::ThreadState& me = detail::CurrentThread();
  std::function<void()> call, old;
  {
    KernelGuard lock(KernelLock());
    // SetHook fills `call` with what is to run once the lock is dropped; what it returns stays in
    // `old` until this function returns, so it is destroyed outside the lock.
    old = me.queue.SetHook(std::move(hook), call);
  }
  if (call) call();
}

}  // namespace win
