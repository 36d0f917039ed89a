/*
 * Opens an IPv4 ICMP socket for echo requests and replies. A datagram socket is tried first unless
 * Raw is asked for, and a raw socket is the fallback. A raw socket is filtered on the
 * process-derived identifier and given a receive buffer sized by the number of echoes in flight.
 * Send hands one whole packet to an address. Receive polls until the deadline, then reads one
 * datagram without blocking and reports its sender as dotted text. Drain discards what is queued,
 * and Close returns the object to Kind::Any so Open can be called again.
 */
#include "icmp/EchoSocket.h"

#include "icmp/EchoFilter.h"

#include "win/shutdown.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace icmp {

namespace {

// The room each echo in flight takes in a raw socket's queue: its reply and
// an error, each as the kernel counts it (the datagram and its bookkeeping,
// up to a few kilobytes from a network card). The kernel doubles it.
constexpr int kRoomPerEcho = 4096;

// Clamps the time left to what poll's int argument can hold. A deadline already past gives 0, so
// poll only checks readiness; one 1.5 s ahead gives 1500.
int MillisecondsLeft(EchoSocket::Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - EchoSocket::Clock::now());
  if (left.count() <= 0) return 0;
  return left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
}

}  // namespace

// Only the low 16 bits of the pid fit an echo identifier: pid 70000 gives 70000 & 0xFFFF = 4464.
std::uint16_t EchoSocket::ProcessIdentifier() { return static_cast<std::uint16_t>(::getpid() & 0xFFFF); }

bool EchoSocket::Open(Kind kind, int echoes) {
  Close();
  // Any and Datagram both try the datagram socket first; only Datagram gives up when it fails,
  // leaving socket's errno.
  if (kind != Kind::Raw) {
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (m_fd >= 0) {
      m_kind = Kind::Datagram;
      return true;
    }
    if (kind == Kind::Datagram) return false;
  }
  m_fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (m_fd < 0) return false;
  m_kind = Kind::Raw;
  // An echo count below 1 still reserves room for one: 0 echoes gives 4096 bytes, 10 give 40960.
  const int room = (echoes < 1 ? 1 : echoes) * kRoomPerEcho;
  if (!FilterRawEchoSocket(m_fd, ProcessIdentifier()) ||
      ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) != 0) {
    // errno is saved because Close's close() may overwrite the cause of the failure.
    const int error = errno;
    Close();
    errno = error;
    return false;
  }
  return true;
}

std::optional<std::uint16_t> EchoSocket::Identifier() const {
  if (m_kind == Kind::Raw) return ProcessIdentifier();
  return std::nullopt;
}

bool EchoSocket::Send(unsigned long address, const std::uint8_t* bytes, std::size_t length) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = static_cast<in_addr_t>(address);
  for (;;) {
    const ssize_t sent =
        ::sendto(m_fd, bytes, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    // A short send counts as failure and is reported as EIO, since a partial echo packet is
    // useless.
    if (sent == static_cast<ssize_t>(length)) return true;
    if (sent < 0 && errno == EINTR) continue;
    if (sent >= 0) errno = EIO;
    return false;
  }
}

EchoSocket::Result EchoSocket::Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got,
                                       std::string& sender, Clock::time_point deadline) {
  got = 0;
  for (;;) {
    pollfd entry{m_fd, POLLIN, 0};
    // A retry after EINTR recomputes the wait from the deadline, so interruptions never extend it.
    const int ready = win::poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready == 0) return Result::TimedOut;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Result::Failed;
    }
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // MSG_DONTWAIT keeps a datagram that vanished after poll from blocking past the deadline;
    // EAGAIN loops back to poll.
    const ssize_t read =
        ::recvfrom(m_fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (read < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return Result::Failed;
    }
    got = static_cast<std::size_t>(read);
    // The sender buffer holds the longest dotted IPv4 address and its terminator.
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    sender = text;
    return Result::Ok;
  }
}

// Reads with MSG_DONTWAIT until the queue is empty, which stops the loop on EAGAIN, or until 4096
// attempts. The 64-byte buffer is enough because each datagram's rest is discarded.
void EchoSocket::Drain() {
  std::uint8_t scrap[64];
  // Bounded: a flood faster than we read must not keep us here.
  for (int i = 0; i < 4096; ++i)
    if (::recv(m_fd, scrap, sizeof scrap, MSG_DONTWAIT | MSG_TRUNC) < 0 && errno != EINTR) return;
}

// Can be called on a closed object: fd -1 skips close().
void EchoSocket::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
  m_kind = Kind::Any;
}

}  // namespace icmp
