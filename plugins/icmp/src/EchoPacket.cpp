/*
 * Builds echo requests and decodes what comes back, byte by byte. Fields are written and read in
 * machine order. A reply carries the same bytes back, so its identifier, sequence and time stamp
 * compare directly with what was sent.
 */
#include "icmp/EchoPacket.h"

#include <cstring>

namespace icmp {

namespace {

// memcpy reads a field at any offset without needing alignment.
template <typename T>
T ReadField(const std::uint8_t* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

// Example: words summing to 0x1FFFE fold to 0x1 + 0xFFFE = 0xFFFF. The second fold adds nothing,
// and the complement gives 0x0000.
std::uint16_t InternetChecksum(const std::uint8_t* bytes, std::size_t length) {
  std::uint32_t sum = 0;
  std::size_t i = 0;
  for (; i + 1 < length; i += 2) sum += ReadField<std::uint16_t>(bytes + i);
  if (i < length) sum += bytes[i];
  sum = (sum >> 16) + (sum & 0xFFFF);
  sum += sum >> 16;
  return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

void BuildEchoRequest(std::uint8_t (&out)[kEchoLength], std::uint16_t identifier, std::uint16_t sequence,
                      std::uint32_t sentAt) {
  // Zeroing first keeps the checksum field at 0 while the sum is taken over all 44 bytes.
  std::memset(out, 0, sizeof out);
  out[0] = kEchoRequest;
  out[1] = 0;
  std::memcpy(out + 4, &identifier, 2);
  std::memcpy(out + 6, &sequence, 2);
  std::memcpy(out + 8, &sentAt, 4);
  std::memset(out + 12, 'E', kEchoLength - 12);
  const std::uint16_t checksum = InternetChecksum(out, sizeof out);
  std::memcpy(out + 2, &checksum, 2);
}

EchoMessage DecodeEchoMessage(const std::uint8_t* bytes, std::size_t length, bool withIpHeader,
                              std::optional<std::uint16_t> identifier) {
  EchoMessage message;
  std::size_t header = 0;
  if (withIpHeader) {
    if (length == 0) return message;
    // Takes the low 4 bits of the first byte: a first byte of 0x45 gives a 20-byte header.
    header = static_cast<std::size_t>(bytes[0] & 0x0F) * 4;
  }
  // The time stamp is part of what a reply to us must carry.
  if (length < header + kEchoHeader + 4) return message;
  const std::uint8_t* icmp = bytes + header;
  message.type = icmp[0];
  message.identifier = ReadField<std::uint16_t>(icmp + 4);
  message.sequence = ReadField<std::uint16_t>(icmp + 6);
  message.sentAt = ReadField<std::uint32_t>(icmp + 8);
  // Without an identifier (datagram socket), every echo reply counts as ours.
  if (message.type != kEchoReply) {
    message.kind = EchoMessage::Kind::NotEcho;
  } else if (identifier && message.identifier != *identifier) {
    message.kind = EchoMessage::Kind::Foreign;
  } else {
    message.kind = EchoMessage::Kind::Reply;
  }
  return message;
}

std::string DescribeStray(const EchoMessage& message, const std::string& sender) {
  // Foreign and Reply share the last text. Run never passes a Reply here.
  switch (message.kind) {
    case EchoMessage::Kind::TooShort:
      return "Too few bytes from " + sender;
    case EchoMessage::Kind::NotEcho:
      return "non-echo type " + std::to_string(message.type) + " recvd";
    case EchoMessage::Kind::Foreign:
    case EchoMessage::Kind::Reply:
      break;
  }
  return "someone else's packet!";
}

}  // namespace icmp
