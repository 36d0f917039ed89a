#include "win/shutdown.h"

#include "win/codemark.h"
#include "win/sync.h"
#include "win/types.h"
#include "win/winsock.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace win {
namespace {

std::atomic<bool> g_shuttingDown{false};
std::atomic<unsigned long> g_requests{0};
static_assert(std::atomic<unsigned long>::is_always_lock_free, "counted from a signal handler");

// Readable while the shutdown is requested: every poll of the layer waits on
// it beside the caller's descriptors. Made once and kept for the life of the
// process, like the layer's tables.
int ShutdownFd() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}
// Made as the library loads, so that BeginShutdown from a signal handler
// never runs the static's first initialisation.
[[maybe_unused]] const int g_madeAtLoad = ShutdownFd();

// Readable once the quit began: the deadline's thread waits on it.
int QuitArmFd() {
  static const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd;
}
[[maybe_unused]] const int g_armMadeAtLoad = QuitArmFd();
std::atomic<bool> g_deadlineStarted{false};
// When the quit began (CLOCK_MONOTONIC, ns; 0 before): the bound counts from
// there, not from when the deadline's thread got a core to see it.
std::atomic<std::int64_t> g_armedAt{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "set from a signal handler");

// Who ends the quit: its own work (QuitDone) or the deadline, whichever
// claims it first. Only the deadline that claims it says it took the quit.
enum QuitEnd : int { kUnclaimed, kDone, kDeadline };
std::atomic<int> g_quitEnd{kUnclaimed};

std::int64_t MonotonicNow() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int Cancelled() {
  errno = ECANCELED;
  SetLastError(WSAEINTR);
  return -1;
}

}  // namespace

void ArmQuitDeadline() {
  std::int64_t unset = 0;
  g_armedAt.compare_exchange_strong(unset, MonotonicNow());
  const int fd = QuitArmFd();
  const std::uint64_t one = 1;
  if (fd >= 0) {
    ssize_t written = ::write(fd, &one, sizeof one);
    (void)written;
  }
}

void StartQuitDeadline(std::chrono::milliseconds bound, const std::string& note) {
  if (g_deadlineStarted.exchange(true)) return;
  const int fd = QuitArmFd();
  if (fd < 0) return;
  const ProgramCode own;
  const bool started = StartDetachedThread([fd, bound, note] {
    for (;;) {
      pollfd armed{fd, POLLIN, 0};
      if (::poll(&armed, 1, -1) == 1) break;
    }
    std::int64_t from = g_armedAt.load();
    if (from == 0) from = MonotonicNow();  // armed through the descriptor alone
    const std::int64_t end = from + std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
    const timespec at{static_cast<time_t>(end / 1000000000), static_cast<long>(end % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    // A quit whose work was done in time ends without the note: what is
    // left (the process's own end) is cut here all the same.
    int unclaimed = kUnclaimed;
    if (g_quitEnd.compare_exchange_strong(unclaimed, kDeadline)) {
      ssize_t written = ::write(STDERR_FILENO, note.data(), note.size());
      (void)written;
    }
    ::_exit(0);
  }, "a quit that plugin code holds is not ended at its bound");
  if (!started) g_deadlineStarted = false;
}

void QuitDone() {
  int unclaimed = kUnclaimed;
  if (g_quitEnd.compare_exchange_strong(unclaimed, kDone) || unclaimed == kDone) return;
  // The deadline came first: it says so and ends the process.
  for (;;) ::pause();
}

void BeginShutdown() {
  ArmQuitDeadline();
  const int fd = ShutdownFd();
  g_requests.fetch_add(1);
  if (g_shuttingDown.exchange(true)) return;
  const std::uint64_t one = 1;
  if (fd >= 0) {
    ssize_t written = ::write(fd, &one, sizeof one);
    (void)written;
  }
}

bool IsShuttingDown() { return g_shuttingDown.load(); }

unsigned long ShutdownRequests() { return g_requests.load(); }

void EndShutdown() {
  // A process without the deadline's thread (tests) disarms it too.
  if (!g_deadlineStarted.load() && QuitArmFd() >= 0) {
    std::uint64_t armed = 0;
    ssize_t taken = ::read(QuitArmFd(), &armed, sizeof armed);
    (void)taken;
    g_armedAt.store(0);
  }
  const int fd = ShutdownFd();
  if (!g_shuttingDown.exchange(false)) return;
  std::uint64_t count = 0;
  if (fd >= 0) {
    ssize_t taken = ::read(fd, &count, sizeof count);
    (void)taken;
  }
}

int poll(pollfd* fds, nfds_t count, int timeoutMs) {
  if (g_shuttingDown.load()) return Cancelled();
  const int fd = ShutdownFd();
  // Without the descriptor (the process ran out of them) the flag is still
  // seen at the next wait; the caller's own time-out bounds this one.
  if (fd < 0) return ::poll(fds, count, timeoutMs);
  constexpr nfds_t kOnStack = 8;
  pollfd local[kOnStack + 1];
  std::vector<pollfd> heap;
  pollfd* all = local;
  if (count > kOnStack) {
    heap.resize(count + 1);
    all = heap.data();
  }
  for (nfds_t i = 0; i < count; ++i) all[i] = fds[i];
  all[count] = pollfd{fd, POLLIN, 0};
  const int ready = ::poll(all, count + 1, timeoutMs);
  if (ready < 0) return ready;
  if (all[count].revents != 0 || g_shuttingDown.load()) return Cancelled();
  for (nfds_t i = 0; i < count; ++i) fds[i].revents = all[i].revents;
  return ready;
}

}  // namespace win
