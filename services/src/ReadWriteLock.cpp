/*
 * A reentrant reader-writer lock keyed by thread. One mutex guards the list of reader threads with
 * their nesting counts, the total reader count, the writing thread with its depth, and the number
 * of waiting writers. Every waiter is woken on each matched read release and on the last write
 * release. Writers come first: a thread's first read waits while any other thread writes or waits
 * to write, but nested reads and reads by the writer do not wait. A writer waits only for readers
 * on other threads, so a thread that is the only reader may also write.
 */
#include "RVServices/ReadWriteLock.h"

#include <algorithm>

ReadWriteLock::ReadWriteLock() = default;
ReadWriteLock::~ReadWriteLock() = default;

namespace {

template <typename Readers>
auto FindReader(Readers& readers, std::thread::id self) {
  return std::find_if(readers.begin(), readers.end(), [self](const auto& r) { return r.first == self; });
}

}  // namespace

// Example: a total of 5 with 2 held by the caller gives 3; a thread with no entry gets the whole
// total.
int ReadWriteLock::readersOnOtherThreads(std::thread::id self) const {
  auto own = FindReader(m_readers, self);
  return m_readerCount - (own == m_readers.end() ? 0 : own->second);
}

void ReadWriteLock::ReadLock() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_lock);
  auto own = FindReader(m_readers, self);
  if (own != m_readers.end()) {
    ++own->second;  // nested: never waits
  } else {
    if (m_writer != self)
      m_changed.wait(lock, [&] { return m_writer == std::thread::id() && m_writersWaiting == 0; });
    m_readers.emplace_back(self, 1);
  }
  ++m_readerCount;
}

void ReadWriteLock::ReadUnlock() {
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard<std::mutex> lock(m_lock);
  auto own = FindReader(m_readers, self);
  if (own == m_readers.end()) return;  // an unmatched release changes nothing
  if (--own->second == 0) {
    *own = m_readers.back();
    m_readers.pop_back();
  }
  --m_readerCount;
  // Not only at zero: a writer that reads itself waits for the others alone.
  m_changed.notify_all();
}

void ReadWriteLock::WriteLock() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(m_lock);
  if (m_writer == self) {
    ++m_writeDepth;
    return;
  }
  ++m_writersWaiting;
  m_changed.wait(lock, [&] {
    return m_writer == std::thread::id() && readersOnOtherThreads(self) == 0;
  });
  --m_writersWaiting;
  m_writer = self;
  m_writeDepth = 1;
}

void ReadWriteLock::WriteUnlock() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_writer != std::this_thread::get_id()) return;
  if (--m_writeDepth > 0) return;
  m_writer = std::thread::id();
  m_changed.notify_all();
}

bool ReadWriteLock::IsWriteLocked() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_writer == std::this_thread::get_id();
}
