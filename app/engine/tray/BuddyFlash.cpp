#include "tray/BuddyFlash.h"

#include "win/codemark.h"
#include "win/sync.h"
#include "win/window.h"

BuddyFlash::BuddyFlash(Step step)
    : m_step(std::move(step)), m_stop(win::CreateEvent(true, false)) {}

// Stop has run on the GUI thread; the last owner may be the ended thread.
BuddyFlash::~BuddyFlash() {
  if (m_thread) win::CloseHandle(m_thread);
  win::CloseHandle(m_stop);
}

void BuddyFlash::Set(bool on) {
  if (m_stopped) return;
  std::lock_guard<std::mutex> guard(m_lock);
  m_flashing = on;
  if (!on || m_running) return;
  // The former thread has cleared m_running under this lock and touches
  // nothing of ours any more, so its handle can go.
  if (m_thread) win::CloseHandle(m_thread);
  m_running = true;
  const win::ProgramCode own;
  m_thread =
      win::CreateThread(&BuddyFlash::Run, new std::shared_ptr<BuddyFlash>(shared_from_this()));
  if (!m_thread) m_running = false;
}

void BuddyFlash::Stop() {
  if (m_stopped) return;
  m_stopped = true;  // steps already queued find it and do nothing
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_flashing = false;
  }
  win::SetEvent(m_stop);
  if (m_thread) win::WaitForSingleObject(m_thread, win::INFINITE);
}

bool BuddyFlash::IsRunning() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_running;
}

win::DWORD BuddyFlash::Run(void* param) {
  std::unique_ptr<std::shared_ptr<BuddyFlash>> self(
      static_cast<std::shared_ptr<BuddyFlash>*>(param));
  (*self)->loop();
  return 0;
}

void BuddyFlash::loop() {
  bool buddy = false;
  for (;;) {
    {
      std::lock_guard<std::mutex> guard(m_lock);
      if (!m_flashing) {
        // Posted before m_running clears, so the first step of a thread
        // started after this one cannot overtake it.
        if (buddy) post(false);
        m_running = false;
        return;
      }
    }
    buddy = !buddy;
    post(buddy);
    if (win::WaitForSingleObject(m_stop, buddy ? kBuddyMs : kNormalMs) == win::WAIT_OBJECT_0) {
      std::lock_guard<std::mutex> guard(m_lock);
      m_running = false;
      return;
    }
  }
}

void BuddyFlash::post(bool buddy) {
  win::PostToGuiThread([self = shared_from_this(), buddy] {
    if (!self->m_stopped) self->m_step(buddy);
  });
}
