/*
 * Makes a private network namespace and runs code in it. The constructor moves a short-lived
 * thread into a new namespace, keeps the namespace open through a descriptor, and brings its
 * loopback up. Run then enters that descriptor from a fresh thread for each body. Each thread is
 * joined before the call returns, so m_fd and m_error are complete when the caller reads them.
 */
#include "support/NetworkNamespace.h"

#include "support/RequirePeer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads errno, so it must be called right after the call that failed, before anything else can
// change it.
std::string Why(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

NetworkNamespace::NetworkNamespace() {
  // Made on a thread of its own so that the caller's thread stays where it is.
  std::thread([this] {
    if (::unshare(CLONE_NEWNET) != 0) {
      m_error = Why("no network namespace of the test's own (needs root or CAP_SYS_ADMIN)");
      return;
    }
    // The namespace would end with the thread; this descriptor keeps it alive for Run.
    m_fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
      m_error = Why("the new network namespace cannot be kept");
      return;
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq loopback{};
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    // Reads lo's flags, adds IFF_UP and writes them back. The comma expression makes the write
    // happen only after the read succeeded. A failed socket call ends here too, reported with its
    // errno.
    if (fd < 0 || ::ioctl(fd, SIOCGIFFLAGS, &loopback) != 0 ||
        (loopback.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &loopback) != 0))
      m_error = Why("the loopback of the new network namespace cannot be brought up");
    if (fd >= 0) ::close(fd);
  }).join();
}

NetworkNamespace::~NetworkNamespace() {
  if (m_fd >= 0) ::close(m_fd);
}

bool NetworkNamespace::Set(const std::string& name, const std::string& value) {
  bool written = false;
  return Run([&] {
    std::ofstream file("/proc/sys/net/" + name);
    file << value << "\n";
    file.close();
    // close flushes the stream, and a write the kernel refuses marks it failed, so written is then
    // false.
    written = static_cast<bool>(file);
  }) && written;
}

bool NetworkNamespace::Run(const std::function<void()>& body) {
  bool entered = false;
  std::thread([&] {
    // Never run outside it: the body would change or see the machine's network.
    if (m_fd < 0 || ::setns(m_fd, CLONE_NEWNET) != 0) {
      std::fprintf(stderr, "NetworkNamespace: cannot enter the namespace: %s\n", std::strerror(errno));
      return;
    }
    entered = true;
    body();
  }).join();
  return entered;
}

bool NetworkNamespace::RunApart(const std::function<void()>& body) {
  NetworkNamespace space;
  // Run can still return false here if entering the namespace fails.
  if (space.Error().empty()) return space.Run(body);
  if (rvtest::PeersRequired()) {
    ADD_FAILURE() << "root required, as CI runs: " << space.Error();
    return false;
  }
  // Runs on the calling thread, so body sees the machine's network.
  std::fprintf(stderr, "On the machine's network, where other tests may disturb it: %s\n", space.Error().c_str());
  body();
  return true;
}
