// The lock between the readers of a server's display copy and its publish
// and clear steps. Readers share it as a group; the publish step holds it
// alone. It is a counted token, not a mutex: the reader that gives it back
// for the group need not be the one that took it.
#pragma once

#include <condition_variable>
#include <mutex>

class PublishLock {
 public:
  // Waits while a publish holds the lock. Nested entries on one thread are
  // counted like any others.
  void EnterShared();
  void LeaveShared();
  // Waits until every reader has left.
  void EnterExclusive();
  void LeaveExclusive();

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_readers = 0;
  bool m_exclusive = false;
};
