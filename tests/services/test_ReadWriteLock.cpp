// The reader/writer lock: sharing, exclusion, same-thread nesting and the
// per-thread answer of IsWriteLocked.
#include "RVServices/ReadWriteLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A step that must finish; a deadlock ends the test program with a message
// instead of hanging it.
void MustFinish(std::future<void>& f, const char* what) {
  if (f.wait_for(60s) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
  f.get();
}

// A small gate that threads wait at until it is opened.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Gives a thread that is about to block some time to do so. Used only where a
// thread that has not blocked yet makes the check pass anyway.
void LetItBlock() { std::this_thread::sleep_for(50ms); }

}  // namespace

TEST(ReadWriteLock, IsWriteLockedOnlyForTheWriter) {
  ReadWriteLock lock;
  EXPECT_FALSE(lock.IsWriteLocked());
  lock.ReadLock();
  EXPECT_FALSE(lock.IsWriteLocked());
  lock.ReadUnlock();

  lock.WriteLock();
  EXPECT_TRUE(lock.IsWriteLocked());
  bool otherThreadSees = true;
  std::thread([&] { otherThreadSees = lock.IsWriteLocked(); }).join();
  EXPECT_FALSE(otherThreadSees);  // a worker's setter must fail meanwhile
  lock.WriteUnlock();
  EXPECT_FALSE(lock.IsWriteLocked());
}

TEST(ReadWriteLock, WriterNestsReadsAndWrites) {
  ReadWriteLock lock;
  auto done = std::async(std::launch::async, [&] {
    lock.WriteLock();
    lock.ReadLock();  // getters of one's own settings while writing
    lock.WriteLock();
    lock.WriteUnlock();
    EXPECT_TRUE(lock.IsWriteLocked());
    lock.ReadUnlock();
    EXPECT_TRUE(lock.IsWriteLocked());
    lock.WriteUnlock();
    EXPECT_FALSE(lock.IsWriteLocked());
  });
  MustFinish(done, "writer nesting");
  // Fully released: another thread writes at once.
  auto other = std::async(std::launch::async, [&] {
    lock.WriteLock();
    lock.WriteUnlock();
  });
  MustFinish(other, "write after nested release");
}

TEST(ReadWriteLock, TenReadersShareAndKeepTheWriterOut) {
  ReadWriteLock lock;
  constexpr int kReaders = 10;
  std::atomic<int> inside{0};
  std::atomic<bool> writerInside{false};
  std::vector<Gate> leave(kReaders);
  std::vector<std::thread> readers;
  for (int i = 0; i < kReaders; ++i)
    readers.emplace_back([&, i] {
      lock.ReadLock();
      ++inside;
      leave[static_cast<std::size_t>(i)].Wait();
      EXPECT_FALSE(writerInside.load());
      --inside;
      lock.ReadUnlock();
    });
  while (inside.load() < kReaders) std::this_thread::yield();  // all ten at once

  std::thread writer([&] {
    lock.WriteLock();
    writerInside = true;
    EXPECT_EQ(0, inside.load());
    writerInside = false;
    lock.WriteUnlock();
  });
  for (int i = 0; i < kReaders; ++i) {
    LetItBlock();
    EXPECT_FALSE(writerInside.load()) << "with " << kReaders - i << " readers inside";
    leave[static_cast<std::size_t>(i)].Open();
  }
  writer.join();
  for (auto& r : readers) r.join();
}

TEST(ReadWriteLock, ReadersWaitWhileTheWriterIsInside) {
  ReadWriteLock lock;
  lock.WriteLock();
  std::atomic<bool> readerInside{false};
  std::thread reader([&] {
    lock.ReadLock();
    readerInside = true;
    EXPECT_FALSE(lock.IsWriteLocked());
    lock.ReadUnlock();
  });
  LetItBlock();
  EXPECT_FALSE(readerInside.load());
  lock.WriteUnlock();
  reader.join();
  EXPECT_TRUE(readerInside.load());
}

// A worker that already reads takes another read (a getter inside its own
// read bracket) while the GUI thread waits to write: it must not wait.
TEST(ReadWriteLock, NestedReadNeverWaitsBehindAWaitingWriter) {
  ReadWriteLock lock;
  std::atomic<bool> writerInside{false};
  auto worker = std::async(std::launch::async, [&] {
    lock.ReadLock();
    Gate writerStarted;
    std::thread writer([&] {
      writerStarted.Open();
      lock.WriteLock();
      writerInside = true;
      lock.WriteUnlock();
    });
    writerStarted.Wait();
    LetItBlock();
    lock.ReadLock();
    EXPECT_FALSE(writerInside.load());
    lock.ReadUnlock();
    lock.ReadUnlock();
    writer.join();
  });
  MustFinish(worker, "nested read behind a waiting writer");
  EXPECT_TRUE(writerInside.load());
}

// A new reader waits behind a waiting writer, so readers cannot starve it.
TEST(ReadWriteLock, NewReaderQueuesBehindAWaitingWriter) {
  ReadWriteLock lock;
  lock.ReadLock();
  std::atomic<bool> writerDone{false}, readerDone{false}, readerAfterWriter{false};
  std::thread writer([&] {
    lock.WriteLock();
    writerDone = true;
    lock.WriteUnlock();
  });
  LetItBlock();
  std::thread reader([&] {
    lock.ReadLock();
    readerAfterWriter = writerDone.load();
    readerDone = true;
    lock.ReadUnlock();
  });
  LetItBlock();
  lock.ReadUnlock();
  writer.join();
  reader.join();
  EXPECT_TRUE(readerDone.load());
  EXPECT_TRUE(readerAfterWriter.load());
}

TEST(ReadWriteLock, ReaderUpgradingWaitsOnlyForOtherReaders) {
  ReadWriteLock lock;
  auto alone = std::async(std::launch::async, [&] {
    lock.ReadLock();
    lock.WriteLock();  // no other reader: at once
    EXPECT_TRUE(lock.IsWriteLocked());
    lock.WriteUnlock();
    lock.ReadUnlock();
  });
  MustFinish(alone, "upgrade without other readers");

  Gate otherIn, otherLeave;
  std::atomic<bool> otherLeft{false}, upgraded{false};
  std::thread other([&] {
    lock.ReadLock();
    otherIn.Open();
    otherLeave.Wait();
    otherLeft = true;
    lock.ReadUnlock();
  });
  otherIn.Wait();
  std::thread upgrader([&] {
    lock.ReadLock();
    lock.WriteLock();
    upgraded = true;
    EXPECT_TRUE(otherLeft.load());
    lock.WriteUnlock();
    lock.ReadUnlock();
  });
  LetItBlock();
  EXPECT_FALSE(upgraded.load());
  otherLeave.Open();
  other.join();
  upgrader.join();
  EXPECT_TRUE(upgraded.load());
}

// Many threads, nested reads and writes: a writer is always alone.
TEST(ReadWriteLock, WritersExcludeEveryoneUnderLoad) {
  ReadWriteLock lock;
  std::atomic<int> readers{0}, writers{0}, violations{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if ((i + t) % 7 == 0) {
          lock.WriteLock();
          if (++writers != 1 || readers.load() != 0) ++violations;
          lock.ReadLock();
          if (!lock.IsWriteLocked()) ++violations;
          lock.ReadUnlock();
          --writers;
          lock.WriteUnlock();
        } else {
          lock.ReadLock();
          ++readers;
          if (writers.load() != 0 || lock.IsWriteLocked()) ++violations;
          lock.ReadLock();
          lock.ReadUnlock();
          --readers;
          lock.ReadUnlock();
        }
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, violations.load());
}
