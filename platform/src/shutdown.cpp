#include "win/shutdown.h"

#include "win/types.h"
#include "win/winsock.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <sys/eventfd.h>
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

int Cancelled() {
  errno = ECANCELED;
  SetLastError(WSAEINTR);
  return -1;
}

}  // namespace

void BeginShutdown() {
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
