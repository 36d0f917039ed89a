/*
 * Runs one detached thread that waits on an epoll set of sockets and posts WSAAsyncSelect notices
 * to their windows. Register, ConnectStarted and the re-arm calls change a socket's Registration
 * under m_lock, then call Rewatch, which turns WantedMask into an epoll add, modify or delete. Run
 * takes each batch of ready events under the same lock and skips those whose generation no longer
 * matches. Handle turns the rest into Notice entries and flag changes, and Run posts the notices
 * after releasing the lock.
 */
#include "SocketNotifier.h"

#include "win/codemark.h"
#include "win/socket.h"
#include "win/sync.h"

#include <atomic>
#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <thread>

namespace win::detail {

namespace {

// Set only by Get, so Existing reads null until the first Get.
std::atomic<SocketNotifier*> g_notifier{nullptr};

int socketError(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  // If getsockopt itself fails, its own errno is returned in place of the socket's pending error;
  // reading SO_ERROR also clears that pending error.
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
  return error;
}

// Whether a receive would find something now: data, a datagram (empty ones
// too) or, on a datagram socket, a pending error such as a port unreachable.
bool somethingToRead(int fd, bool stream) {
  // For streams, FIONREAD counts the bytes queued, so a closed peer with nothing left gives false.
  if (stream) {
    int waiting = 0;
    return ::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0;
  }
  // The zero timeout makes poll only look, never block; POLLIN also covers an empty datagram,
  // which has no bytes to count.
  pollfd entry{fd, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLIN | POLLERR));
}

// A condition epoll reports whatever the mask: it must be consumed, or the
// socket left out of epoll until a call re-arms it.
bool stuckCondition(int fd) {
  // With no events requested, poll still reports POLLERR and POLLHUP, so only those can make this
  // true.
  pollfd entry{fd, 0, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLERR | POLLHUP));
}

}  // namespace

SocketNotifier& SocketNotifier::Get() {
  // The static is set up once even under concurrent first calls, and the notifier is never
  // deleted.
  static SocketNotifier* notifier = [] {
    auto* made = new SocketNotifier;
    g_notifier = made;
    return made;
  }();
  return *notifier;
}

SocketNotifier* SocketNotifier::Existing() { return g_notifier.load(); }

SocketNotifier::SocketNotifier() : m_epoll(::epoll_create1(EPOLL_CLOEXEC)) {
  // Ours, though a plug-in's first WSAAsyncSelect makes it.
  const ProgramCode own;
  // If the thread cannot start, the epoll descriptor is closed and m_epoll is left negative, so
  // every Register fails with WSAENOBUFS.
  if (m_epoll >= 0 &&
      !StartDetachedThread([this] { Run(); },
                           "a plugin's sockets that report to a window (WSAAsyncSelect) fail with WSAENOBUFS")) {
    ::close(m_epoll);
    m_epoll = -1;
  }
}

bool SocketNotifier::Register(int fd, bool stream, bool connected, HWND window, UINT message,
                              long events) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_epoll < 0) {
    WSASetLastError(WSAENOBUFS);
    return false;
  }
  Registration fresh;
  // Each registration gets a new generation, so Run ignores events still queued under an earlier
  // registration of the same descriptor number.
  fresh.generation = m_nextGeneration++;
  fresh.window = window;
  fresh.message = message;
  fresh.events = events;
  fresh.stream = stream;
  fresh.connected = connected;
  // A re-registration keeps an unfinished connect unless the caller says it is now connected. It
  // keeps the current epoll mask so that Rewatch picks modify over add; armed flags reset to true
  // and parked to false.
  if (auto old = m_sockets.find(fd); old != m_sockets.end()) {
    fresh.connecting = old->second.connecting && !connected;
    fresh.watching = old->second.watching;
  }
  Registration& r = m_sockets[fd] = fresh;
  // Forced because the epoll entry must carry the new generation even when the mask is unchanged.
  Rewatch(fd, r, true);
  return true;
}

void SocketNotifier::Unregister(int fd) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_sockets.find(fd);
  if (found == m_sockets.end()) return;
  if (found->second.watching) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
  m_sockets.erase(found);
}

bool SocketNotifier::ConnectStarted(int fd) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_sockets.find(fd);
  // Only stream sockets have a connect to report.
  if (found == m_sockets.end() || !found->second.stream) return false;
  Registration& r = found->second;
  r.connecting = true;
  // Clears everything left from an earlier connection so that the new one starts with both notices
  // armed.
  r.connected = r.peerClosed = r.closeSent = r.eof = r.parked = false;
  r.readArmed = r.writeArmed = true;
  Rewatch(fd, r, false);
  return true;
}

void SocketNotifier::ReadConsumed(int fd) { Rearm(fd, &Registration::readArmed); }

void SocketNotifier::WriteBlocked(int fd) { Rearm(fd, &Registration::writeArmed); }

void SocketNotifier::Rearm(int fd, bool Registration::*armed) {
  std::lock_guard<std::mutex> hold(m_lock);
  auto found = m_sockets.find(fd);
  if (found == m_sockets.end()) return;
  Registration& r = found->second;
  // Nothing to do when the flag is already armed and the socket is not parked. Any re-arm call
  // frees a parked socket, even one for a flag that was already armed.
  if (r.*armed && !r.parked) return;
  r.*armed = true;
  r.parked = false;
  Rewatch(fd, r, false);
}

// Example: a connected stream with FD_READ|FD_WRITE, read armed, write disarmed and no close seen
// gives EPOLLIN|EPOLLRDHUP. A connecting stream wants only EPOLLOUT, and a parked socket wants
// nothing.
std::uint32_t SocketNotifier::WantedMask(const Registration& r) {
  if (r.parked) return 0;
  if (r.stream) {
    if (r.connecting) return EPOLLOUT;
    if (!r.connected) return 0;  // unconnected streams poll as hung up
  }
  std::uint32_t mask = 0;
  if ((r.events & FD_READ) && r.readArmed && !r.eof) mask |= EPOLLIN;
  // EPOLLRDHUP is wanted with FD_READ alone as well, so that Handle can detect end of data and
  // stop asking for EPOLLIN.
  if (r.stream && !r.peerClosed && (r.events & (FD_READ | FD_CLOSE))) mask |= EPOLLRDHUP;
  if ((r.events & FD_WRITE) && r.writeArmed) mask |= EPOLLOUT;
  return mask;
}

void SocketNotifier::Rewatch(int fd, Registration& r, bool force) {
  const std::uint32_t mask = WantedMask(r);
  if (mask == r.watching && !force) return;
  // A zero mask means the socket leaves epoll.
  if (mask == 0) {
    if (r.watching) ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
    r.watching = 0;
    return;
  }
  epoll_event entry{};
  entry.events = mask;
  // Generation in the high 32 bits, descriptor in the low 32. For example, generation 3 and fd 7
  // give 0x0000000300000007, which Run splits back apart.
  entry.data.u64 =
      (static_cast<std::uint64_t>(r.generation) << 32) | static_cast<std::uint32_t>(fd);
  // The kernel drops a descriptor from epoll when it is closed, so our view
  // may be out of date either way.
  int op = r.watching ? EPOLL_CTL_MOD : EPOLL_CTL_ADD;
  if (::epoll_ctl(m_epoll, op, fd, &entry) != 0) {
    // ENOENT means the kernel dropped the entry, so the call is retried as an add; EEXIST means it
    // is already there, so it is retried as a modify. Any other failure leaves the socket
    // unwatched.
    op = errno == ENOENT ? EPOLL_CTL_ADD : errno == EEXIST ? EPOLL_CTL_MOD : -1;
    if (op < 0 || ::epoll_ctl(m_epoll, op, fd, &entry) != 0) {
      r.watching = 0;
      return;
    }
  }
  r.watching = mask;
}

bool SocketNotifier::Handle(int fd, Registration& r, std::uint32_t reported,
                            std::vector<Notice>& out) {
  auto notice = [&](long event, int error) {
    out.push_back({r.window, r.message, static_cast<WPARAM>(fd),
                   WSAMAKESELECTREPLY(static_cast<WORD>(event), static_cast<WORD>(error))});
  };
  bool changed = false;
  if (r.stream && r.connecting) {
    // While connecting, only writability, error or hang-up ends the connect, and SO_ERROR then
    // tells success (0) from failure.
    if (!(reported & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return false;
    const int error = socketError(fd);
    r.connecting = false;
    r.connected = error == 0;
    if (r.events & FD_CONNECT) notice(FD_CONNECT, WSAErrorFromErrno(error, SocketKind::Stream));
    // A failed connect counts as a change, so the socket is not parked; WantedMask then gives 0,
    // which takes it out of epoll.
    if (!r.connected) return true;
    changed = true;
  }
  if (r.stream && !r.connected) return changed;

  // The close is noted once. Only EPOLLERR records an error (WSAECONNRESET when SO_ERROR is 0);
  // otherwise closeError stays as it was.
  if (r.stream && !r.peerClosed && (reported & (EPOLLRDHUP | EPOLLHUP | EPOLLERR))) {
    r.peerClosed = true;
    if (reported & EPOLLERR) {
      const int error = socketError(fd);
      r.closeError = error ? WSAErrorFromErrno(error, SocketKind::Stream) : WSAECONNRESET;
    }
    changed = true;
  }
  if ((r.events & FD_READ) && r.readArmed && !r.eof &&
      (reported & (EPOLLIN | EPOLLERR | EPOLLHUP | EPOLLRDHUP))) {
    // A read notice disarms FD_READ until ReadConsumed. A closed stream with nothing left becomes
    // eof, which drops EPOLLIN from the mask.
    if (somethingToRead(fd, r.stream)) {
      notice(FD_READ, 0);
      r.readArmed = false;
      changed = true;
    } else if (r.stream && r.peerClosed) {
      r.eof = true;
      changed = true;
    }
  }
  // FD_CLOSE once the data sent before the close has been read.
  if (r.stream && r.peerClosed && (r.events & FD_CLOSE) && !r.closeSent &&
      (!(r.events & FD_READ) || r.eof || !somethingToRead(fd, true))) {
    notice(FD_CLOSE, r.closeError);
    r.closeSent = r.eof = true;
    changed = true;
  }
  // Disarmed after posting until WriteBlocked re-arms it.
  if ((r.events & FD_WRITE) && r.writeArmed && (reported & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    notice(FD_WRITE, 0);
    r.writeArmed = false;
    changed = true;
  }
  return changed;
}

void SocketNotifier::Run() {
  constexpr int kBatch = 256;
  epoll_event ready[kBatch];
  std::vector<Notice> notices;
  for (;;) {
    // Waits without a timeout for up to 256 ready sockets per pass, and loops forever.
    const int count = ::epoll_wait(m_epoll, ready, kBatch, -1);
    if (count < 0) continue;  // EINTR
    notices.clear();
    {
      std::lock_guard<std::mutex> hold(m_lock);
      for (int i = 0; i < count; ++i) {
        const int fd = static_cast<int>(ready[i].data.u64 & 0xFFFFFFFFu);
        auto found = m_sockets.find(fd);
        // An event of an earlier registration of this descriptor number.
        if (found == m_sockets.end() || found->second.generation != ready[i].data.u64 >> 32)
          continue;
        Registration& r = found->second;
        // Error and hang-up are reported whatever the mask, so a socket that changed nothing would
        // wake the loop again at once. Parking it makes Rewatch remove it from epoll.
        if (!Handle(fd, r, ready[i].events, notices) && stuckCondition(fd)) r.parked = true;
        Rewatch(fd, r, false);
      }
    }
    // Posted outside the lock: posting may wake the GUI thread's loop.
    for (const Notice& n : notices) PostMessage(n.window, n.message, n.socket, n.lParam);
  }
}

}  // namespace win::detail
