#include "icmp/EchoPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_EchoPacket {

using namespace icmp;

namespace {

// An IPv4 header of `header` bytes (options zeroed) before an ICMP message.
std::vector<std::uint8_t> WithIp(const std::vector<std::uint8_t>& icmp, int header = 20) {
  std::vector<std::uint8_t> datagram(static_cast<std::size_t>(header), 0);
  datagram[0] = static_cast<std::uint8_t>(0x40 | (header / 4));
  datagram.insert(datagram.end(), icmp.begin(), icmp.end());
  return datagram;
}

std::vector<std::uint8_t> Echo(std::uint8_t type, std::uint16_t id, std::uint16_t seq, std::uint32_t stamp) {
  std::uint8_t request[kEchoLength];
  BuildEchoRequest(request, id, seq, stamp);
  request[0] = type;
  return std::vector<std::uint8_t>(request, request + kEchoLength);
}

}  // namespace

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
