// ICMP echo messages: the 44-byte request the probe sends and the decoding
// of what comes back. No socket here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace icmp {

constexpr std::size_t kEchoLength = 44;
constexpr std::size_t kEchoHeader = 8;
constexpr std::uint8_t kEchoReply = 0;
constexpr std::uint8_t kEchoRequest = 8;

// RFC 1071 over the bytes: 16-bit words in machine order, an odd last byte
// as a low byte, carries folded twice, one's complement.
std::uint16_t InternetChecksum(const std::uint8_t* bytes, std::size_t length);

// Type 8, code 0, identifier, sequence, the send time in milliseconds and
// 32 bytes of 'E', checksummed; fields in machine order.
void BuildEchoRequest(std::uint8_t (&out)[kEchoLength], std::uint16_t identifier, std::uint16_t sequence,
                      std::uint32_t sentAt);

struct EchoMessage {
  enum class Kind {
    TooShort,   // fewer bytes than an IP header and an ICMP echo header
    NotEcho,    // another ICMP type (our own request seen on loopback too)
    Foreign,    // an echo reply with another identifier
    Reply,      // an echo reply with our identifier
  };
  Kind kind = Kind::TooShort;
  int type = -1;
  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  std::uint32_t sentAt = 0;  // the time stamp the reply carries back
};

// A received datagram: with the IP header first (raw socket; its length is
// the low 4 bits of the first byte times 4) or the ICMP message alone
// (datagram socket). identifier: ours, or none where the system already
// hands each socket only its own replies.
EchoMessage DecodeEchoMessage(const std::uint8_t* bytes, std::size_t length, bool withIpHeader,
                              std::optional<std::uint16_t> identifier);

// The row text of a datagram that is no reply to us: "Too few bytes from
// %s", "non-echo type %d recvd", "someone else's packet!".
std::string DescribeStray(const EchoMessage& message, const std::string& sender);

}  // namespace icmp
