/*
 * Non-blocking TCP client socket whose connect, send and receive each take an absolute deadline on
 * StreamSocket::Clock. When a call would block, Wait polls the descriptor for the needed event
 * until that deadline and the call then retries. Failures are reported through the Winsock-style
 * last error: Fail converts errno through WSASetLastErrorFromErrno, and a poll that runs out sets
 * WSAETIMEDOUT. Connect closes any earlier descriptor first, and Close can be called repeatedly
 * because it resets m_fd to -1.
 */
#include "rvnet/StreamSocket.h"

#include "win/winsock.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rvnet {

namespace {

StreamSocket::Result Fail() {
  win::WSASetLastErrorFromErrno(win::SocketKind::Stream);
  return StreamSocket::Result::Failed;
}

// Rounds down to whole milliseconds, so 1.5 ms left gives 1. A passed deadline gives 0, which
// makes poll return at once; anything above the int range is clamped because poll takes an int.
int MillisecondsLeft(StreamSocket::Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - StreamSocket::Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
}

}  // namespace

StreamSocket::Result StreamSocket::Wait(short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{m_fd, events, 0};
    // On EINTR the loop recomputes the time left, so a signal never stretches the deadline. A
    // positive result also covers POLLERR and POLLHUP, which poll reports whatever events were
    // asked for; the caller's next socket call brings such an error to light.
    const int ready = ::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return Result::Ok;
    if (ready == 0) {
      win::WSASetLastError(win::WSAETIMEDOUT);
      return Result::TimedOut;
    }
    if (errno != EINTR) return Fail();
  }
}

StreamSocket::Result StreamSocket::Connect(unsigned long address, int port, Clock::time_point deadline) {
  Close();
  // Rejected before any socket is made; the range check also keeps the uint16_t cast below from
  // truncating.
  if (port < 1 || port > 65535) {
    win::WSASetLastError(win::WSAEADDRNOTAVAIL);
    return Result::Failed;
  }
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (m_fd < 0) return Fail();
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  // Stored without a byte swap, so the caller passes the address already in network order.
  peer.sin_addr.s_addr = static_cast<in_addr_t>(address);
  peer.sin_port = htons(static_cast<uint16_t>(port));
  // A non-blocking connect can still finish at once; otherwise EINPROGRESS is the normal answer
  // and the wait for writability follows.
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) return Result::Ok;
  if (errno != EINPROGRESS) return Fail();
  const Result waited = Wait(POLLOUT, deadline);
  if (waited != Result::Ok) return waited;
  int error = 0;
  socklen_t length = sizeof error;
  // Once the socket is writable, SO_ERROR holds the outcome of the attempt. Copying a non-zero
  // value into errno lets Fail translate it like any other error.
  if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return Fail();
  if (error == 0) return Result::Ok;
  errno = error;
  return Fail();
}

StreamSocket::Result StreamSocket::Send(const char* data, std::size_t length, Clock::time_point deadline) {
  std::size_t done = 0;
  while (done < length) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process. A partial send advances the offset: of 1000 bytes, 600 sent leaves
    // the next call sending 400 from data + 600.
    const ssize_t sent = ::send(m_fd, data + done, length - done, MSG_NOSIGNAL);
    if (sent > 0) {
      done += static_cast<std::size_t>(sent);
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const Result waited = Wait(POLLOUT, deadline);
      if (waited != Result::Ok) return waited;
      continue;
    }
    return Fail();
  }
  return Result::Ok;
}

StreamSocket::Result StreamSocket::Receive(char* buffer, std::size_t capacity, std::size_t& got,
                                           Clock::time_point deadline) {
  // Cleared first, so every path except a successful read leaves got at 0.
  got = 0;
  for (;;) {
    // Returns after the first chunk that arrives, without filling the buffer. A result of 0 means
    // the peer shut the connection down in order, which is reported as Closed and not as an error.
    const ssize_t read = ::recv(m_fd, buffer, capacity, MSG_DONTWAIT);
    if (read > 0) {
      got = static_cast<std::size_t>(read);
      return Result::Ok;
    }
    if (read == 0) return Result::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Fail();
    const Result waited = Wait(POLLIN, deadline);
    if (waited != Result::Ok) return waited;
  }
}

void StreamSocket::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

}  // namespace rvnet
