/*
 * A condition variable over a reader count and an exclusive flag; every leave wakes all waiters,
 * which recheck their own condition.
 */
#include "data/PublishLock.h"

void PublishLock::EnterShared() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_exclusive; });
  ++m_readers;
}

void PublishLock::LeaveShared() {
  std::lock_guard lock(m_mutex);
  // A leave with no reader inside is ignored.
  if (m_readers > 0 && --m_readers == 0) {
    m_changed.notify_all();
  }
}

void PublishLock::EnterExclusive() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return !m_exclusive && m_readers == 0; });
  m_exclusive = true;
}

void PublishLock::LeaveExclusive() {
  std::lock_guard lock(m_mutex);
  m_exclusive = false;
  m_changed.notify_all();
}
