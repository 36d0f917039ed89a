// The read side of a ReadWriteLock for one scope.
#pragma once

#include "RVServices/ReadWriteLock.h"

class ReadSection {
 public:
  explicit ReadSection(ReadWriteLock& lock) : m_lock(lock) { m_lock.ReadLock(); }
  ~ReadSection() { m_lock.ReadUnlock(); }
  ReadSection(const ReadSection&) = delete;
  ReadSection& operator=(const ReadSection&) = delete;

 private:
  ReadWriteLock& m_lock;
};
