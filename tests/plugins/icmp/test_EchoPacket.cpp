#include "icmp/EchoFilter.h"
#include "icmp/EchoPacket.h"
#include "icmp/EchoSocket.h"

#include "support/RequirePeer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_EchoPacket {

using namespace icmp;

namespace {

// An IPv4 header of `header` bytes (options zeroed) before an ICMP message.
std::vector<std::uint8_t> WithIp(const std::vector<std::uint8_t>& icmp, int header = 20,
                                 std::uint8_t protocol = IPPROTO_ICMP) {
  std::vector<std::uint8_t> datagram(static_cast<std::size_t>(header), 0);
  datagram[0] = static_cast<std::uint8_t>(0x40 | (header / 4));
  datagram[9] = protocol;
  datagram.insert(datagram.end(), icmp.begin(), icmp.end());
  return datagram;
}

std::vector<std::uint8_t> Echo(std::uint8_t type, std::uint16_t id, std::uint16_t seq, std::uint32_t stamp) {
  std::uint8_t request[kEchoLength];
  BuildEchoRequest(request, id, seq, stamp);
  request[0] = type;
  return std::vector<std::uint8_t>(request, request + kEchoLength);
}

// An ICMP error of the type quoting `quoted` (an IP datagram) cut to its
// header and 8 bytes, as routers send it.
std::vector<std::uint8_t> Error(std::uint8_t type, const std::vector<std::uint8_t>& quoted) {
  std::vector<std::uint8_t> icmp = {type, 1, 0, 0, 0, 0, 0, 0};
  const std::size_t keep = static_cast<std::size_t>(quoted[0] & 0x0F) * 4 + 8;
  icmp.insert(icmp.end(), quoted.begin(), quoted.begin() + static_cast<std::ptrdiff_t>(keep));
  return icmp;
}

// Whether the socket filter for identifier 42 lets the datagram through:
// sent over a datagram socket pair whose far end has it attached.
bool Passes(const std::vector<std::uint8_t>& datagram) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, ends) != 0) {
    ADD_FAILURE() << std::strerror(errno);
    return false;
  }
  EXPECT_TRUE(AttachEchoFilter(ends[1], 42)) << std::strerror(errno);
  EXPECT_EQ(::send(ends[0], datagram.data(), datagram.size(), 0), static_cast<ssize_t>(datagram.size()));
  std::uint8_t got[256];
  const bool passed = ::recv(ends[1], got, sizeof got, MSG_DONTWAIT) >= 0;
  ::close(ends[0]);
  ::close(ends[1]);
  return passed;
}

}  // namespace

TEST(EchoFilter, OnlyOurRepliesAndTheErrorsAboutOurRequestsPass) {
  const auto ourRequest = WithIp(Echo(kEchoRequest, 42, 3, 1000));
  // A datagram whose ports and length happen to read as our request.
  const auto udp = WithIp(Echo(kEchoRequest, 42, 3, 1000), 20, IPPROTO_UDP);
  auto cutShort = WithIp(Error(3, ourRequest));
  cutShort.resize(20 + 8 + 20 + 5);  // the quoted identifier's first byte, not its second
  const struct Case {
    const char* what;
    std::vector<std::uint8_t> datagram;
    bool passes;
  } cases[] = {
      {"our reply", WithIp(Echo(kEchoReply, 42, 3, 1000)), true},
      {"our reply after IP options", WithIp(Echo(kEchoReply, 42, 3, 1000), 24), true},
      {"another identifier's reply", WithIp(Echo(kEchoReply, 43, 3, 1000)), false},
      {"the reply's identifier swapped", WithIp(Echo(kEchoReply, 42 << 8, 3, 1000)), false},
      {"our own request on loopback", ourRequest, false},
      {"a timestamp reply", WithIp(Echo(14, 42, 3, 1000)), false},
      {"unreachable about our request", WithIp(Error(3, ourRequest)), true},
      {"source quench about our request", WithIp(Error(4, ourRequest)), true},
      {"redirect about our request", WithIp(Error(5, ourRequest)), true},
      {"time exceeded about our request", WithIp(Error(11, ourRequest)), true},
      {"parameter problem about our request", WithIp(Error(12, ourRequest), 28), true},
      {"unreachable about our request with IP options", WithIp(Error(3, WithIp(Echo(kEchoRequest, 42, 3, 1000), 32))),
       true},
      {"unreachable about another identifier's request", WithIp(Error(3, WithIp(Echo(kEchoRequest, 43, 3, 1000)))),
       false},
      {"unreachable about a reply with our identifier", WithIp(Error(3, WithIp(Echo(kEchoReply, 42, 3, 1000)))),
       false},
      {"port unreachable about a datagram", WithIp(Error(3, udp)), false},
      {"an error type no echo gets, about our request", WithIp(Error(9, ourRequest)), false},
      {"unreachable cut short", cutShort, false},
  };
  for (const Case& c : cases) EXPECT_EQ(Passes(c.datagram), c.passes) << c.what;
}

namespace {

// The raw ICMP sockets this process has open.
std::set<int> RawIcmpSockets() {
  std::set<int> found;
  for (int fd = 0; fd < 1024; ++fd) {
    int type = 0, protocol = 0;
    socklen_t size = sizeof type;
    if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_RAW) continue;
    size = sizeof protocol;
    if (::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) == 0 && protocol == IPPROTO_ICMP)
      found.insert(fd);
  }
  return found;
}

}  // namespace

// The raw socket an echo series opens keeps, by the kernel's first cut
// (ICMP_FILTER, read back from the socket), only echo replies and the
// errors that may quote a request: the socket filter behind it drops the
// same types, so only the socket itself shows that the cut is made.
TEST(EchoFilter, TheRawSocketsKernelCutKeepsOnlyRepliesAndErrors) {
  const std::set<int> before = RawIcmpSockets();
  EchoSocket socket;
  const bool opened = socket.Open(EchoSocket::Kind::Raw);
  RV_REQUIRE_ROOT(opened ? std::string()
                         : std::string("no raw ICMP socket here: ") + std::strerror(errno) + " (needs CAP_NET_RAW)");
  std::set<int> made;
  for (int fd : RawIcmpSockets())
    if (!before.count(fd)) made.insert(fd);
  ASSERT_EQ(made.size(), 1u);
  icmp_filter types{};
  socklen_t size = sizeof types;
  ASSERT_EQ(::getsockopt(*made.begin(), SOL_RAW, ICMP_FILTER, &types, &size), 0) << std::strerror(errno);
  // The reply; destination unreachable, source quench, redirect, time
  // exceeded, parameter problem. A set bit is a type thrown away.
  const std::set<int> kept = {0, 3, 4, 5, 11, 12};
  for (int type = 0; type < 32; ++type)
    EXPECT_EQ((types.data >> type) & 1u, kept.count(type) ? 0u : 1u) << "ICMP type " << type;
}

TEST(EchoPacket, ChecksumFollowsRfc1071) {
  // The example of RFC 1071 section 3: sum ddf2, which a little-endian host holds as f2dd.
  const std::uint8_t sample[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
  EXPECT_EQ(InternetChecksum(sample, sizeof sample), static_cast<std::uint16_t>(~0xf2dd & 0xFFFF));
  const std::uint8_t odd[] = {0xff, 0xff, 0x01};
  EXPECT_EQ(InternetChecksum(odd, sizeof odd), static_cast<std::uint16_t>(~0x0001 & 0xFFFF));
  EXPECT_EQ(InternetChecksum(nullptr, 0), 0xFFFF);
  // A built request checks out to zero with its checksum in place.
  std::uint8_t request[kEchoLength];
  BuildEchoRequest(request, 0x1234, 7, 0xCAFEBABE);
  EXPECT_EQ(InternetChecksum(request, sizeof request), 0);
  EXPECT_EQ(request[0], kEchoRequest);
  EXPECT_EQ(request[12], 'E');
  EXPECT_EQ(request[kEchoLength - 1], 'E');
}

TEST(EchoPacket, DecodingTellsRepliesFromStrays) {
  struct Case {
    std::vector<std::uint8_t> datagram;
    bool withIp;
    std::optional<std::uint16_t> id;
    EchoMessage::Kind kind;
    const char* stray;
  } cases[] = {
      {WithIp(Echo(kEchoReply, 42, 3, 1000)), true, 42, EchoMessage::Kind::Reply, nullptr},
      {WithIp(Echo(kEchoReply, 42, 3, 1000), 24), true, 42, EchoMessage::Kind::Reply, nullptr},
      {WithIp(Echo(kEchoReply, 43, 3, 1000)), true, 42, EchoMessage::Kind::Foreign, "someone else's packet!"},
      {WithIp(Echo(kEchoRequest, 42, 3, 1000)), true, 42, EchoMessage::Kind::NotEcho, "non-echo type 8 recvd"},
      {WithIp(Echo(3, 42, 3, 1000)), true, 42, EchoMessage::Kind::NotEcho, "non-echo type 3 recvd"},
      {std::vector<std::uint8_t>(27, 0x45), true, 42, EchoMessage::Kind::TooShort, "Too few bytes from 1.2.3.4"},
      {{}, true, 42, EchoMessage::Kind::TooShort, "Too few bytes from 1.2.3.4"},
      // A header length beyond the datagram.
      {{0x4F, 0, 0, 0}, true, 42, EchoMessage::Kind::TooShort, "Too few bytes from 1.2.3.4"},
      // The datagram socket: no IP header, and the kernel already chose the identifier.
      {Echo(kEchoReply, 999, 3, 1000), false, std::nullopt, EchoMessage::Kind::Reply, nullptr},
      {std::vector<std::uint8_t>(11, 0), false, std::nullopt, EchoMessage::Kind::TooShort, "Too few bytes from 1.2.3.4"},
  };
  for (const Case& c : cases) {
    const EchoMessage message = DecodeEchoMessage(c.datagram.data(), c.datagram.size(), c.withIp, c.id);
    EXPECT_EQ(message.kind, c.kind) << c.datagram.size();
    if (c.stray) {
      EXPECT_EQ(DescribeStray(message, "1.2.3.4"), c.stray);
    } else {
      EXPECT_EQ(message.sequence, 3);
      EXPECT_EQ(message.sentAt, 1000u);
    }
  }
}

}  // namespace test_EchoPacket
