/*
 * Keeps the posted FIFO and the count of posted messages for each window in step. Sent messages
 * are completed with 0 when their window or owner goes away. Every arrival wakes the owner's
 * waker, but the wake hook is returned only for the first arrival of a batch, for the caller to
 * run after KernelLock is released.
 */
#include "MessageQueue.h"

#include "ThreadState.h"

#include <algorithm>

namespace win::detail {

// `done` is set after the result, and the sender's waker is woken last, so a sender that checks
// `done` after waking sees the result.
void SentMessage::Complete(LRESULT value, bool reachedWindow) {
  result = value;
  delivered = reachedWindow;
  done = true;
  sender->waker.Wake();
}

std::function<void()> MessageQueue::arrived() {
  m_ownerWake.Wake();
  // Suppose two Posts arrive before the owner drains its queue: the first sets m_wakePending and
  // returns the hook, and the second returns an empty function. The flag clears only through
  // ClearWakePending, SetHook or DropAll.
  if (!m_hook || m_wakePending) return {};
  m_wakePending = true;
  return m_hook;
}

std::function<void()> MessageQueue::Post(const MSG& msg) {
  m_posted.push_back(msg);
  ++m_postedFor[msg.hwnd];
  return arrived();
}

std::function<void()> MessageQueue::Send(std::shared_ptr<SentMessage> message) {
  m_sent.push_back(std::move(message));
  return arrived();
}

std::function<void()> MessageQueue::PostQuit(int exitCode) {
  m_quit = true;
  m_quitCode = exitCode;
  return arrived();
}

std::shared_ptr<SentMessage> MessageQueue::TakeSent() {
  if (m_sent.empty()) return nullptr;
  auto message = std::move(m_sent.front());
  m_sent.pop_front();
  return message;
}

// With `remove` false, this only peeks and leaves the per-window count unchanged.
bool MessageQueue::TakePosted(MSG& msg, bool remove) {
  if (m_posted.empty()) return false;
  msg = m_posted.front();
  if (remove) {
    m_posted.pop_front();
    auto it = m_postedFor.find(msg.hwnd);
    if (it != m_postedFor.end() && --it->second == 0) m_postedFor.erase(it);
  }
  return true;
}

bool MessageQueue::TakePostedFor(HWND hwnd, UINT first, UINT last, MSG& msg) {
  auto counted = m_postedFor.find(hwnd);
  // A window with no entry in the count map returns without scanning the deque.
  if (counted == m_postedFor.end()) return false;
  auto it = std::find_if(m_posted.begin(), m_posted.end(), [&](const MSG& m) {
    return m.hwnd == hwnd && m.message >= first && m.message <= last;
  });
  if (it == m_posted.end()) return false;
  msg = *it;
  m_posted.erase(it);
  if (--counted->second == 0) m_postedFor.erase(counted);
  return true;
}

// Builds WM_QUIT from m_quitCode without looking at m_quit, so callers check HasQuit first.
MSG MessageQueue::TakeQuit(bool remove) {
  MSG msg;
  msg.message = WM_QUIT;
  msg.wParam = static_cast<WPARAM>(m_quitCode);
  if (remove) m_quit = false;
  return msg;
}

void MessageQueue::DropWindow(HWND hwnd) {
  // The deque is scanned only when the window had a count entry.
  if (m_postedFor.erase(hwnd)) std::erase_if(m_posted, [hwnd](const MSG& m) { return m.hwnd == hwnd; });
  std::erase_if(m_sent, [hwnd](const std::shared_ptr<SentMessage>& m) {
    if (m->msg.hwnd != hwnd) return false;
    m->Complete(0, false);
    return true;
  });
}

std::function<void()> MessageQueue::DropAll() {
  m_posted.clear();
  m_postedFor.clear();
  for (auto& m : m_sent) m->Complete(0, false);
  m_sent.clear();
  m_quit = false;
  // The hook is moved out so that it is destroyed by the caller, outside the lock.
  m_wakePending = false;
  std::function<void()> hook = std::move(m_hook);
  m_hook = nullptr;
  return hook;
}

std::function<void()> MessageQueue::SetHook(std::function<void()> hook,
                                            std::function<void()>& call) {
  std::function<void()> old = std::move(m_hook);
  m_hook = std::move(hook);
  m_wakePending = false;
  call = {};
  // When work is already queued, the new hook is returned in `call` at once, so nothing queued
  // before it was set goes unnoticed.
  if (m_hook && (HasPosted() || HasSent() || m_quit)) {
    m_wakePending = true;
    call = m_hook;
  }
  return old;
}

}  // namespace win::detail
