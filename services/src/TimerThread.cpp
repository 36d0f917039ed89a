#include "TimerThread.h"

#include "win/codemark.h"
#include "win/prompter.h"
#include "win/window.h"

#include <string>

namespace rvtimer {

namespace {

// Shown on the GUI thread and not waited for: the GUI thread may itself be
// waiting in a command of this timer.
void ReportOnGuiThread(const wchar_t* text) {
  std::wstring message = text;
  win::PostToGuiThread([message] { win::MessageBox(nullptr, message, L"Timer", win::MB_OK); });
}

}  // namespace

TimerThread& TimerThread::Get() {
  static TimerThread* thread = new TimerThread;
  return *thread;
}

TimerThread::TimerThread() {
  const win::ProgramCode own;  // ours, though a plug-in's first timer makes it
  std::thread thread(&TimerThread::run, this);
  thread.detach();
}

void TimerThread::Arm(TimerEntry& entry, Clock::time_point due) {
  Disarm(entry);
  entry.slot = m_due.emplace(due, &entry);  // after equal deadlines: arming order
  entry.armed = true;
  if (entry.slot == m_due.begin()) m_wake.notify_one();
}

void TimerThread::Disarm(TimerEntry& entry) {
  if (!entry.armed) return;
  m_due.erase(entry.slot);
  entry.armed = false;
}

bool TimerThread::WaitForPost(Lock& lock, TimerEntry& entry, std::chrono::milliseconds limit) {
  if (std::this_thread::get_id() == m_id) return true;
  return m_posted.wait_for(lock, limit, [&] { return !entry.posting; });
}

bool TimerThread::Post(Lock& lock, TimerEntry& entry) {
  entry.posting = true;
  lock.unlock();
  bool posted = true;
  try {
    if (entry.beforePost) entry.beforePost();
    // The message carries a reference of its own, given back when it
    // cannot be posted.
    if (entry.message) entry.message->Retain();
    if (!win::PostMessage(entry.window, static_cast<win::UINT>(entry.messageId),
                          reinterpret_cast<win::WPARAM>(entry.message), 0) &&
        entry.message)
      entry.message->Release();
  } catch (...) {
    posted = false;
    ReportOnGuiThread(L"!!!Timer Thread Crashed!!!");
  }
  lock.lock();
  entry.posting = false;
  if (!posted) {
    entry.crashed = true;
    Disarm(entry);
  }
  m_posted.notify_all();
  return posted;
}

void TimerThread::run() {
  Lock lock(m_lock);
  m_id = std::this_thread::get_id();
  for (;;) {
    if (m_due.empty()) {
      m_wake.wait(lock);
      continue;
    }
    auto first = m_due.begin();
    if (first->first > Clock::now()) {
      // A copy: the entry may be erased while the wait lets the lock go.
      const Clock::time_point due = first->first;
      m_wake.wait_until(lock, due);
      continue;
    }
    TimerEntry& entry = *first->second;
    Disarm(entry);
    // One shot: the timer stays running and idle until its next command,
    // and a pause now finds no time spent.
    entry.haveStart = false;
    entry.remaining = 0;
    Post(lock, entry);
  }
}

}  // namespace rvtimer
