#include "RegCheckStop.h"

#include "win/codemark.h"
#include "win/shutdown.h"
#include "win/sync.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>

namespace win::detail {

namespace {

constexpr int kInterruptEveryMs = 10;
// As the connections' busy time-out: a writer elsewhere is waited for a minute.
constexpr int kBusyWaitMs = 60000;
constexpr int kBusyStepMs = 5;

struct Watched {
  std::mutex lock;
  std::set<sqlite3*> connections;
};

// Never destroyed: a check still running at exit keeps it.
Watched& TheWatched() {
  static Watched* watched = new Watched;
  return *watched;
}

void InterruptAll() {
  Watched& w = TheWatched();
  std::lock_guard<std::mutex> guard(w.lock);
  for (sqlite3* db : w.connections) sqlite3_interrupt(db);
}

// Until done is readable: wakes at the quit (win::poll gives up at it),
// then interrupts the check's connections until it ends.
void Watch(int done) {
  pollfd end{done, POLLIN, 0};
  for (;;) {
    const int ready = win::poll(&end, 1, -1);
    if (ready > 0) return;  // the check ended first
    if (ready < 0 && errno == ECANCELED) break;
    if (ready < 0 && errno != EINTR) return;
  }
  do InterruptAll();
  while (::poll(&end, 1, kInterruptEveryMs) <= 0);
}

// Waits for a writer elsewhere as the busy time-out does, but not past a quit.
int WaitUnlessQuitting(void*, int tries) {
  if (win::IsShuttingDown() || tries * kBusyStepMs >= kBusyWaitMs) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(kBusyStepMs));
  return 1;
}

}  // namespace

QuitWatch::QuitWatch() : m_done(eventfd(0, EFD_CLOEXEC)) {
  // Without a descriptor the check is not stopped, only not sooner.
  const ProgramCode own;
  if (m_done >= 0 && !StartThread(m_thread, [fd = m_done] { Watch(fd); },
                                  "a quit during the settings file's check waits for its end")) {
    close(m_done);
    m_done = -1;
  }
}

QuitWatch::~QuitWatch() {
  if (m_done < 0) return;
  const std::uint64_t one = 1;
  while (write(m_done, &one, sizeof one) < 0 && errno == EINTR) {
  }
  m_thread.join();
  close(m_done);
}

StopAtQuit::StopAtQuit(sqlite3* db) : m_db(db) {
  if (!m_db) return;
  Watched& w = TheWatched();
  std::lock_guard<std::mutex> guard(w.lock);
  w.connections.insert(m_db);
  sqlite3_busy_handler(m_db, WaitUnlessQuitting, nullptr);
}

StopAtQuit::~StopAtQuit() {
  if (!m_db) return;
  Watched& w = TheWatched();
  std::lock_guard<std::mutex> guard(w.lock);
  w.connections.erase(m_db);
}

}  // namespace win::detail
