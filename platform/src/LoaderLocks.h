// The system loader's own locks that the calling thread holds. A static
// constructor that throws unwinds through dlopen, which then never lets go
// of its lock: every other thread's load, symbol lookup, unload, and first
// use of a thread_local with a destructor (which registers with the loader)
// would wait for ever. What the thread held before the load is told apart
// from what it holds after the throw, and only the difference is let go.
#pragma once

#include <pthread.h>

#include <vector>

namespace win::detail {

class LoaderLocks {
 public:
  // The loader's recursive locks that this thread holds now, each with its
  // count; empty where they cannot be found.
  static LoaderLocks Held();
  // Lets go of what the thread holds beyond `before`; how many locks that was.
  int ReleaseBeyond(const LoaderLocks& before) const;

 private:
  struct Lock {
    pthread_mutex_t* mutex;
    int count;
  };
  std::vector<Lock> m_locks;
};

}  // namespace win::detail
