// Winsock error codes from errno and getaddrinfo, and on real sockets.
#include "win/winsock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_winsock {

using namespace win;

// Each row pairs an errno and socket kind with the code WSAErrorFromErrno must give. The kind
// changes the result only for ECONNREFUSED here: a stream reports it as refused, and both datagram
// kinds report it as WSAECONNRESET. The zero row checks that no error stays zero. The EIO row
// stands for any errno without a row of its own, which falls to WSAENETDOWN.
TEST(Winsock, ErrnoTable) {
  struct Case {
    int err;
    SocketKind kind;
    int code;
  } cases[] = {
      {0, SocketKind::Stream, 0},
      {ECONNREFUSED, SocketKind::Stream, WSAECONNREFUSED},
      {ECONNREFUSED, SocketKind::ConnectedDatagram, WSAECONNRESET},
      {ECONNREFUSED, SocketKind::Datagram, WSAECONNRESET},
      {ETIMEDOUT, SocketKind::Stream, 10060},
      {ECONNABORTED, SocketKind::Stream, 10053},
      {ECONNRESET, SocketKind::Stream, 10054},
      {ECONNRESET, SocketKind::ConnectedDatagram, 10054},
      {EPIPE, SocketKind::Stream, 10054},
      {EWOULDBLOCK, SocketKind::Stream, 10035},
      {EAGAIN, SocketKind::Datagram, 10035},
      {EINPROGRESS, SocketKind::Stream, 10036},
      {EALREADY, SocketKind::Stream, 10037},
      {EINTR, SocketKind::Stream, 10004},
      {EBADF, SocketKind::Stream, 10009},
      {EACCES, SocketKind::Datagram, 10013},
      {EPERM, SocketKind::Datagram, 10013},
      {EFAULT, SocketKind::Stream, 10014},
      {EINVAL, SocketKind::Stream, 10022},
      {EMFILE, SocketKind::Stream, 10024},
      {ENFILE, SocketKind::Stream, 10024},
      {ENOTSOCK, SocketKind::Stream, 10038},
      {EDESTADDRREQ, SocketKind::Datagram, 10039},
      {EMSGSIZE, SocketKind::Datagram, 10040},
      {EPROTOTYPE, SocketKind::Stream, 10041},
      {ENOPROTOOPT, SocketKind::Stream, 10042},
      {EPROTONOSUPPORT, SocketKind::Stream, 10043},
      {ESOCKTNOSUPPORT, SocketKind::Stream, 10044},
      {EOPNOTSUPP, SocketKind::Stream, 10045},
      {EPFNOSUPPORT, SocketKind::Stream, 10046},
      {EAFNOSUPPORT, SocketKind::Stream, 10047},
      {EADDRINUSE, SocketKind::Stream, 10048},
      {EADDRNOTAVAIL, SocketKind::Stream, 10049},
      {ENETDOWN, SocketKind::Stream, 10050},
      {ENETUNREACH, SocketKind::Datagram, 10051},
      {ENETRESET, SocketKind::Stream, 10052},
      {ENOBUFS, SocketKind::Stream, 10055},
      {ENOMEM, SocketKind::Stream, 10055},
      {EISCONN, SocketKind::Stream, 10056},
      {ENOTCONN, SocketKind::Stream, 10057},
      {ESHUTDOWN, SocketKind::Stream, 10058},
      {ETOOMANYREFS, SocketKind::Stream, 10059},
      {ELOOP, SocketKind::Stream, 10062},
      {ENAMETOOLONG, SocketKind::Stream, 10063},
      {EHOSTDOWN, SocketKind::Stream, 10064},
      {EHOSTUNREACH, SocketKind::Datagram, 10065},
      {ENOTEMPTY, SocketKind::Stream, 10066},
      {EUSERS, SocketKind::Stream, 10068},
      {EDQUOT, SocketKind::Stream, 10069},
      {ESTALE, SocketKind::Stream, 10070},
      {EREMOTE, SocketKind::Stream, 10071},
      {EIO, SocketKind::Stream, WSAENETDOWN},  // anything else
  };
  // The streamed errno names the failing row, and EXPECT_EQ keeps going after a miss, so one run
  // reports every wrong row.
  for (const auto& c : cases)
    EXPECT_EQ(WSAErrorFromErrno(c.err, c.kind), c.code) << "errno " << c.err;
}

// EAI_NODATA and EAI_ADDRFAMILY share one code. EAI_SYSTEM has no fixed row because its meaning
// lies in errno.
TEST(Winsock, GetaddrinfoTable) {
  struct Case {
    int gai;
    int code;
  } cases[] = {
      {0, 0},
      {EAI_NONAME, 11001},
      {EAI_AGAIN, 11002},
      {EAI_FAIL, 11003},
      {EAI_NODATA, 11004},
      {EAI_ADDRFAMILY, 11004},
      {EAI_FAMILY, WSAEAFNOSUPPORT},
      {EAI_SOCKTYPE, WSAESOCKTNOSUPPORT},
      {EAI_SERVICE, WSATYPE_NOT_FOUND},
      {EAI_BADFLAGS, WSAEINVAL},
      {EAI_MEMORY, WSA_NOT_ENOUGH_MEMORY},
  };
  for (const auto& c : cases) EXPECT_EQ(WSAErrorFromGai(c.gai), c.code) << "EAI " << c.gai;
  // EAI_SYSTEM is converted through errno, so errno is set first, and ETIMEDOUT must come out as
  // WSAETIMEDOUT.
  errno = ETIMEDOUT;
  EXPECT_EQ(WSAErrorFromGai(EAI_SYSTEM), WSAETIMEDOUT);
}

// The last error is kept per thread: a new thread starts at zero, and what it sets does not reach
// the main thread's value.
TEST(Winsock, LastErrorIsPerThread) {
  WSASetLastError(WSAEWOULDBLOCK);
  std::thread([] {
    EXPECT_EQ(WSAGetLastError(), 0);
    errno = ECONNREFUSED;
    // WSASetLastErrorFromErrno converts the current errno for the given kind, then both stores and
    // returns the result.
    EXPECT_EQ(WSASetLastErrorFromErrno(SocketKind::ConnectedDatagram), WSAECONNRESET);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  }).join();
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  // GetLastError reads the same per-thread slot as WSAGetLastError.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAEWOULDBLOCK));  // one value, as in Win32
}

// Startups are counted, and wVersion echoes each accepted version. The rejected version adds
// nothing, so the two successes allow exactly two cleanups. The third cleanup fails with
// SOCKET_ERROR and leaves WSANOTINITIALISED.
TEST(Winsock, StartupAndCleanupPair) {
  WSADATA data;
  EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(1, 1));
  EXPECT_EQ(WSAStartup(MAKEWORD(0, 9), &data), WSAVERNOTSUPPORTED);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
}

namespace {

// A loopback port that nothing listens on: bound, read, then closed again.
int ClosedPort(int type) {
  // With the port left at zero, bind takes a free port and getsockname reads it back. Closing the
  // socket leaves that port with no listener.
  int s = ::socket(AF_INET, type, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  // sin_port is in network order; ntohs yields the plain number that Loopback turns back with
  // htons.
  return ntohs(addr.sin_port);
}

sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

}  // namespace

TEST(Winsock, ConnectedUdpToAClosedPortGivesReset) {
  sockaddr_in to = Loopback(ClosedPort(SOCK_DGRAM));
  int s = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(s, 0);
  // The ten-second receive timeout bounds each recv, so the test fails instead of hanging when no
  // answer arrives.
  timeval timeout{10, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  // The port unreachable answer to a datagram fails a later call on the socket.
  int err = 0;
  // The refusal surfaces on whichever call follows its arrival, send or recv, so both are checked.
  // Up to five rounds allow for a late answer.
  for (int attempt = 0; attempt < 5 && err != ECONNREFUSED; ++attempt) {
    if (send(s, "ping", 4, 0) < 0) {
      err = errno;
      continue;
    }
    char buf[16];
    if (::recv(s, buf, sizeof buf, 0) < 0) err = errno;
  }
  ASSERT_EQ(err, ECONNREFUSED);
  // Calls since the failure may have changed errno, so the saved refusal is put back before
  // conversion.
  errno = err;
  // On a connected datagram socket the refusal gives the same code that ErrnoTable expects for
  // ECONNRESET.
  EXPECT_EQ(WSASetLastErrorFromErrno(SocketKind::ConnectedDatagram), 10054);
  EXPECT_EQ(WSAGetLastError(), 10054);
  close(s);
}

// A TCP connect to the closed port fails, and its errno, converted as a stream, must read as
// WSAECONNREFUSED.
TEST(Winsock, TcpConnectToAClosedPortIsRefused) {
  sockaddr_in to = Loopback(ClosedPort(SOCK_STREAM));
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  ASSERT_NE(::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  EXPECT_EQ(WSASetLastErrorFromErrno(SocketKind::Stream), WSAECONNREFUSED);
  close(s);
}

}  // namespace test_winsock
