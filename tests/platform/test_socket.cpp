// Socket notices (WSAAsyncSelect) over loopback: one notice per arrival,
// re-armed by the next receive; connect, close and reset on streams; the
// Winsock results of the socket wrappers.
#include "support/WindowThread.h"
#include "win/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_socket {

using namespace win;
using namespace std::chrono_literals;

namespace {

// The notice message number sits above WM_USER, so it cannot clash with system messages.
constexpr UINT kNotice = WM_USER + 100;
// kLong bounds the wait for notices that must come; hitting it fails the test instead of hanging
// it.
constexpr auto kLong = 30s;
// How long we look for a notice that must not come. Load can only hide a
// wrong notice, never make a right run fail.
constexpr auto kQuiet = 300ms;

struct Notice {
  SOCKET socket;
  WORD event;
  WORD error;
};

// Port 0 asks bind for any free port; PortOf then reads the port that was chosen.
sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

std::uint16_t PortOf(int fd) {
  sockaddr_in a{};
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  return ntohs(a.sin_port);
}

// A plain socket bound to 127.0.0.1 on a free port.
int BoundSocket(int type) {
  const int fd = ::socket(AF_INET, type, 0);
  sockaddr_in a = Loopback(0);
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// A window of the test thread that records the notices it gets.
class SocketTest : public testing::Test {
 protected:
  void SetUp() override {
    // Every kNotice is recorded with its socket, event and error, and all messages still go on to
    // DefWindowProc.
    m_handler = [this](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == kNotice)
        m_notices.push_back({static_cast<SOCKET>(w), WSAGETSELECTEVENT(l), WSAGETSELECTERROR(l)});
      return DefWindowProc(h, msg, w, l);
    };
    m_window = rvtest::MakeHandlerWindow(&m_handler);
  }
  void TearDown() override { DestroyWindow(m_window); }

  // Returns false if kLong passes before the count is reached.
  bool PumpUntilCount(std::size_t count) {
    return PumpMessagesUntil([&] { return m_notices.size() >= count; }, kLong);
  }
  // Pumps for the whole of kQuiet so that any notice that would arrive is recorded before the test
  // checks that none came.
  void PumpQuietly() {
    PumpMessagesUntil([] { return false; }, kQuiet);
  }
  std::size_t Count(WORD event) const {
    std::size_t n = 0;
    for (const Notice& notice : m_notices) n += notice.event == event;
    return n;
  }

  rvtest::Handler m_handler;
  HWND m_window = nullptr;
  std::vector<Notice> m_notices;
};

// A UDP socket of ours connected to a plain peer socket.
struct UdpPair {
  // Members are built in declaration order, peer before ours. Ours gets its port when it connects,
  // so PortOf(ours) is read only after that, and the peer then connects back so its plain sends
  // reach ours.
  int peer = BoundSocket(SOCK_DGRAM);
  SOCKET ours = win::socket(AF_INET, SOCK_DGRAM, 0);
  UdpPair() {
    sockaddr_in to = Loopback(PortOf(peer));
    EXPECT_EQ(win::connect(ours, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    sockaddr_in back = Loopback(PortOf(ours));
    EXPECT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&back), sizeof back), 0);
  }
  ~UdpPair() {
    ::close(peer);
    win::closesocket(ours);
  }
  void PeerSends(const std::string& bytes) const { ::send(peer, bytes.data(), bytes.size(), 0); }
};

}  // namespace

TEST_F(SocketTest, OneReadNoticePerArrivalRearmedByReceive) {
  UdpPair pair;
  // The three datagrams give a single notice. Each receive re-arms it, and because data is still
  // waiting a new notice follows, so the three receives read lengths 3, 3 and 0.
  ASSERT_EQ(WSAAsyncSelect(pair.ours, m_window, kNotice, FD_READ), 0);
  pair.PeerSends("one");
  pair.PeerSends("two");
  pair.PeerSends("");  // an empty datagram is an arrival too
  ASSERT_TRUE(PumpUntilCount(1));
  PumpQuietly();
  EXPECT_EQ(m_notices.size(), 1u) << "no second notice before a receive";
  EXPECT_EQ(m_notices[0].socket, pair.ours);
  EXPECT_EQ(m_notices[0].event, FD_READ);
  EXPECT_EQ(m_notices[0].error, 0);

  char buffer[64];
  const std::vector<int> lengths{3, 3, 0};
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    ASSERT_TRUE(PumpUntilCount(i + 1));
    EXPECT_EQ(win::recv(pair.ours, buffer, sizeof buffer, 0), lengths[i]);
  }
  PumpQuietly();
  EXPECT_EQ(m_notices.size(), 3u) << "the last receive emptied the socket";
  // After the third datagram is read, a fourth receive finds nothing and fails at once instead of
  // waiting.
  EXPECT_EQ(win::recv(pair.ours, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK) << "notification makes the socket non-blocking";

  pair.PeerSends("later");
  ASSERT_TRUE(PumpUntilCount(4)) << "a receive that found nothing re-arms too";
}

TEST_F(SocketTest, DatagramLongerThanTheBuffer) {
  UdpPair pair;
  ASSERT_EQ(WSAAsyncSelect(pair.ours, m_window, kNotice, FD_READ), 0);
  const std::string big(3000, 'x');
  pair.PeerSends(big);
  pair.PeerSends(big);
  char buffer[2000];
  ASSERT_TRUE(PumpUntilCount(1));
  // The 3000-byte datagram does not fit in 2000 bytes, so this receive fails with WSAEMSGSIZE. It
  // still re-arms the notice, and the second notice is what the next check waits for.
  EXPECT_EQ(win::recvfrom(pair.ours, buffer, sizeof buffer, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  ASSERT_TRUE(PumpUntilCount(2));
  int flags = 0;
  // WSARecvEx fills the whole buffer and reports the cut with MSG_PARTIAL instead of failing.
  EXPECT_EQ(WSARecvEx(pair.ours, buffer, sizeof buffer, &flags), 2000);
  EXPECT_EQ(flags, MSG_PARTIAL);
}

TEST_F(SocketTest, PortUnreachableIsAReadNoticeAndAReset) {
  SOCKET s = win::socket(AF_INET, SOCK_DGRAM, 0);
  int closed = BoundSocket(SOCK_DGRAM);
  sockaddr_in to = Loopback(PortOf(closed));
  ::close(closed);
  ASSERT_EQ(win::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  ASSERT_EQ(WSAAsyncSelect(s, m_window, kNotice, FD_READ), 0);
  ASSERT_EQ(win::send(s, "ping", 4, 0), 4);
  // On loopback the refusal comes back as ICMP port unreachable, which shows up as a read notice
  // followed by a receive that fails with WSAECONNRESET.
  ASSERT_TRUE(PumpUntilCount(1));
  EXPECT_EQ(m_notices[0].event, FD_READ);
  char buffer[16];
  EXPECT_EQ(win::recv(s, buffer, sizeof buffer, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  win::closesocket(s);
}

TEST_F(SocketTest, CancelAndRegisterAgain) {
  UdpPair pair;
  ASSERT_EQ(WSAAsyncSelect(pair.ours, m_window, kNotice, FD_READ), 0);
  // A null window with no events cancels the registration, so the waiting datagram must bring no
  // notice.
  ASSERT_EQ(WSAAsyncSelect(pair.ours, nullptr, 0, 0), 0);
  pair.PeerSends("waiting");
  PumpQuietly();
  EXPECT_TRUE(m_notices.empty());
  ASSERT_EQ(WSAAsyncSelect(pair.ours, m_window, kNotice, FD_READ), 0);
  ASSERT_TRUE(PumpUntilCount(1)) << "data already waiting is announced on registration";
}

TEST_F(SocketTest, ClosedSocketsNumberIsNotWatchedForItsNextOwner) {
  SOCKET first = win::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_EQ(WSAAsyncSelect(first, m_window, kNotice, FD_READ), 0);
  // Closing must drop the registration; otherwise the reused descriptor number would give a notice
  // for a socket nobody registered.
  ASSERT_EQ(win::closesocket(first), 0);
  UdpPair pair;  // likely given the same descriptor number
  pair.PeerSends("for nobody");
  PumpQuietly();
  EXPECT_TRUE(m_notices.empty());
}

TEST_F(SocketTest, ManySocketsOnePoller) {
  std::vector<std::unique_ptr<UdpPair>> pairs;
  // 300 pairs share one window; sorting and checking with unique shows that each socket got
  // exactly one notice.
  for (int i = 0; i < 300; ++i) {
    pairs.push_back(std::make_unique<UdpPair>());
    ASSERT_EQ(WSAAsyncSelect(pairs.back()->ours, m_window, kNotice, FD_READ), 0);
  }
  for (auto& pair : pairs) pair->PeerSends("x");
  ASSERT_TRUE(PumpUntilCount(pairs.size()));
  std::vector<SOCKET> seen;
  for (const Notice& n : m_notices) seen.push_back(n.socket);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end()) << "one notice per socket";
}

TEST_F(SocketTest, StreamConnectReadThenClose) {
  int listener = BoundSocket(SOCK_STREAM);
  ASSERT_EQ(::listen(listener, 4), 0);
  SOCKET s = win::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(WSAAsyncSelect(s, m_window, kNotice, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE), 0);
  PumpQuietly();
  EXPECT_TRUE(m_notices.empty()) << "an unconnected stream says nothing";
  sockaddr_in to = Loopback(PortOf(listener));
  // The registration has made the socket non-blocking, so connect returns WSAEWOULDBLOCK, and
  // FD_CONNECT then FD_WRITE report the result.
  ASSERT_EQ(win::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(PumpUntilCount(2));
  EXPECT_EQ(m_notices[0].event, FD_CONNECT);
  EXPECT_EQ(m_notices[0].error, 0);
  EXPECT_EQ(m_notices[1].event, FD_WRITE);

  const int server = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(server, 0);
  ASSERT_EQ(::send(server, "hello", 5, 0), 5);
  ::close(server);
  ASSERT_TRUE(PumpUntilCount(3));
  EXPECT_EQ(m_notices[2].event, FD_READ);
  PumpQuietly();
  // FD_CLOSE is held back while unread data remains; it comes only after the 5 bytes are received.
  EXPECT_EQ(Count(FD_CLOSE), 0u) << "the close waits until the data has been read";
  char buffer[16];
  EXPECT_EQ(win::recv(s, buffer, sizeof buffer, 0), 5);
  ASSERT_TRUE(PumpUntilCount(4));
  EXPECT_EQ(m_notices[3].event, FD_CLOSE);
  EXPECT_EQ(m_notices[3].error, 0);
  EXPECT_EQ(win::recv(s, buffer, sizeof buffer, 0), 0);
  PumpQuietly();
  EXPECT_EQ(m_notices.size(), 4u) << "nothing more after the close";
  win::closesocket(s);
  ::close(listener);
}

TEST_F(SocketTest, StreamRefusedAndReset) {
  // Refused: FD_CONNECT carries the error.
  int unused = BoundSocket(SOCK_STREAM);
  sockaddr_in nowhere = Loopback(PortOf(unused));
  ::close(unused);
  SOCKET refused = win::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(WSAAsyncSelect(refused, m_window, kNotice, FD_CONNECT | FD_READ | FD_CLOSE), 0);
  // The result of connect is not checked; the refusal is expected to arrive through FD_CONNECT.
  win::connect(refused, reinterpret_cast<sockaddr*>(&nowhere), sizeof nowhere);
  ASSERT_TRUE(PumpUntilCount(1));
  EXPECT_EQ(m_notices[0].event, FD_CONNECT);
  EXPECT_EQ(m_notices[0].error, WSAECONNREFUSED);
  PumpQuietly();
  EXPECT_EQ(m_notices.size(), 1u);
  win::closesocket(refused);

  // Reset by the peer: FD_CLOSE carries it.
  int listener = BoundSocket(SOCK_STREAM);
  ASSERT_EQ(::listen(listener, 4), 0);
  SOCKET s = win::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = Loopback(PortOf(listener));
  // Connecting before registration keeps the socket blocking, so connect returns 0 directly.
  ASSERT_EQ(win::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0)
      << "blocking before registration";
  ASSERT_EQ(WSAAsyncSelect(s, m_window, kNotice, FD_READ | FD_CLOSE), 0);
  const int server = ::accept(listener, nullptr, nullptr);
  // A linger of on with zero time makes close send a reset instead of an orderly shutdown.
  linger abort{1, 0};
  ::setsockopt(server, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  ::close(server);
  ASSERT_TRUE(PumpUntilCount(2));
  EXPECT_EQ(m_notices[1].event, FD_CLOSE);
  EXPECT_EQ(m_notices[1].error, WSAECONNRESET);
  win::closesocket(s);
  ::close(listener);
}

TEST_F(SocketTest, WriteNoticeAfterABlockedSend) {
  int listener = BoundSocket(SOCK_STREAM);
  ASSERT_EQ(::listen(listener, 4), 0);
  SOCKET s = win::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in to = Loopback(PortOf(listener));
  ASSERT_EQ(win::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  const int server = ::accept(listener, nullptr, nullptr);
  ASSERT_EQ(WSAAsyncSelect(s, m_window, kNotice, FD_WRITE), 0);
  ASSERT_TRUE(PumpUntilCount(1));
  EXPECT_EQ(m_notices[0].event, FD_WRITE);
  const std::string chunk(65536, 'z');
  // Sends go on until the buffers are full, so the next FD_WRITE can come only after the peer
  // reads.
  while (win::send(s, chunk.data(), static_cast<int>(chunk.size()), 0) != SOCKET_ERROR) {
  }
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  std::vector<char> sink(1 << 20);
  // The server drains without blocking in 20 ms rounds until space frees and the second FD_WRITE
  // arrives.
  while (m_notices.size() < 2) {
    ::recv(server, sink.data(), sink.size(), MSG_DONTWAIT);
    PumpMessagesUntil([&] { return m_notices.size() >= 2; }, 20ms);
  }
  EXPECT_EQ(m_notices[1].event, FD_WRITE);
  ::close(server);
  win::closesocket(s);
  ::close(listener);
}

TEST(Socket, WrapperFailures) {
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // A pipe is not a socket, so registering it fails with WSAENOTSOCK.
  EXPECT_EQ(WSAAsyncSelect(pipeEnds[0], nullptr, kNotice, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);

  SOCKET s = win::socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_EQ(WSAAsyncSelect(s, reinterpret_cast<HWND>(0x7FFFFFF0), kNotice, FD_READ), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL) << "no such window";
  char buffer[4];
  // Each failure is read with WSAGetLastError right after its call, since any later wrapper call
  // may change the code.
  EXPECT_EQ(win::recv(s, buffer, -1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEFAULT);
  win::closesocket(s);
  EXPECT_EQ(win::closesocket(s), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
  EXPECT_EQ(win::socket(12345, SOCK_DGRAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSAEAFNOSUPPORT);
}

}  // namespace test_socket
