// Many readers or one writer, guarding a server's settings and a plug-in's
// extender list between the GUI thread and the ping workers.
//
// Same-thread nesting never waits on itself: a writer may take the read or the
// write lock again, a reader may take more read locks, and a thread that reads
// and asks for the write lock waits only for readers on other threads (only the
// GUI thread writes, so two such upgrades never meet). Writers are preferred:
// a thread that does not read yet waits while a writer is waiting, but a nested
// read never does. IsWriteLocked is true only on the thread that holds the
// write lock, which is how a setter knows its caller opened the object for
// writing.
#pragma once

#include "RVServices/RVExport.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class RVSERVICES_API ReadWriteLock {
 public:
  ReadWriteLock();
  ~ReadWriteLock();
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;

  void ReadLock();
  void ReadUnlock();
  void WriteLock();
  void WriteUnlock();
  bool IsWriteLocked();

 private:
  using Readers = std::vector<std::pair<std::thread::id, int>>;

  int readersOnOtherThreads(std::thread::id self) const;

  std::mutex m_lock;
  std::condition_variable m_changed;
  // Read locks held, per reading thread: a few at a time, and the list
  // keeps its storage, so taking a lock allocates nothing.
  Readers m_readers;
  int m_readerCount = 0;
  std::thread::id m_writer;  // default id: nobody writes
  int m_writeDepth = 0;
  int m_writersWaiting = 0;
};
