// ICMP datagrams as an echo series receives them: the first byte chooses
// the socket kind (bit 0: raw, with the IP header) and whether our
// identifier is checked (bit 1); the rest is the datagram, in a buffer of
// its exact size.
#include "icmp/EchoPacket.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1 || size > 1025) return 0;  // the receive buffer holds 1024 bytes
  const bool raw = bytes[0] & 1;
  const std::optional<std::uint16_t> identifier =
      bytes[0] & 2 ? std::optional<std::uint16_t>(0x1234) : std::nullopt;
  const std::vector<std::uint8_t> datagram(bytes + 1, bytes + size);
  const icmp::EchoMessage message = icmp::DecodeEchoMessage(datagram.data(), datagram.size(), raw, identifier);
  if (message.kind != icmp::EchoMessage::Kind::Reply) icmp::DescribeStray(message, "127.0.0.1");
  return 0;
}
