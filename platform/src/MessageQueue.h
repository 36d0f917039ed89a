// One thread's message queue: posted messages (FIFO), messages sent to it by
// other threads, the quit request and the wake hook. Everything here runs
// under KernelLock(). The calls that queue something return the wake hook
// to call once the lock is released (empty when no call is due): the hook is
// called once per batch, and the batch ends when the owner drains its queue.
#pragma once

#include "SentMessage.h"
#include "ThreadWaker.h"

#include <cstddef>
#include <deque>
#include <unordered_map>
#include <functional>
#include <memory>

namespace win::detail {

class MessageQueue {
 public:
  explicit MessageQueue(ThreadWaker& ownerWake) : m_ownerWake(ownerWake) {}

  std::function<void()> Post(const MSG& msg);
  std::function<void()> Send(std::shared_ptr<SentMessage> message);
  std::function<void()> PostQuit(int exitCode);

  bool HasPosted() const { return !m_posted.empty(); }
  bool HasSent() const { return !m_sent.empty(); }
  bool HasQuit() const { return m_quit; }
  std::size_t PostedCount() const { return m_posted.size(); }

  std::shared_ptr<SentMessage> TakeSent();
  bool TakePosted(MSG& msg, bool remove = true);
  // The first posted message to `hwnd` from `first` to `last`; the others
  // keep their places.
  bool TakePostedFor(HWND hwnd, UINT first, UINT last, MSG& msg);
  // The WM_QUIT message; clears the request when `remove`.
  MSG TakeQuit(bool remove = true);

  // A window died: its posted messages go, its senders get 0.
  void DropWindow(HWND hwnd);
  // The owner thread ended: everything goes, every sender gets 0. Returns
  // the hook so that it is destroyed outside the lock.
  std::function<void()> DropAll();

  // Returns the old hook (to destroy outside the lock) and, in `call`, the
  // new hook when something is already waiting.
  std::function<void()> SetHook(std::function<void()> hook, std::function<void()>& call);
  // The owner is about to drain the queue: the next arrival wakes it again.
  void ClearWakePending() { m_wakePending = false; }

 private:
  std::function<void()> arrived();

  ThreadWaker& m_ownerWake;
  std::deque<MSG> m_posted;
  // How many of m_posted each window has: a window destroyed with none
  // queued spares the scan, which made destroying thousands of windows
  // while many messages waited cost their product.
  std::unordered_map<HWND, std::size_t> m_postedFor;
  std::deque<std::shared_ptr<SentMessage>> m_sent;
  bool m_quit = false;
  int m_quitCode = 0;
  std::function<void()> m_hook;
  bool m_wakePending = false;
};

}  // namespace win::detail
