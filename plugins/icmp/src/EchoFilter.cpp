#include "icmp/EchoFilter.h"

#include "icmp/EchoPacket.h"

#include <arpa/inet.h>
#include <cstddef>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace icmp {

namespace {

constexpr std::uint8_t kKeptErrors[] = {3, 4, 5, 11, 12};

// Offsets from the ICMP message: the quoted IP header follows the 8-byte
// error header; the protocol is byte 9 of an IP header.
constexpr std::uint32_t kIdentifierAt = 4;
constexpr std::uint32_t kQuotedAt = 8;
constexpr std::uint32_t kProtocolInHeader = 9;

constexpr sock_filter Statement(std::uint16_t code, std::uint32_t k) { return {code, 0, 0, k}; }
constexpr sock_filter Jump(std::uint16_t code, std::uint32_t k, std::uint8_t whenTrue, std::uint8_t whenFalse) {
  return {code, whenTrue, whenFalse, k};
}

}  // namespace

bool KeptIcmpType(int type) {
  if (type == kEchoReply) return true;
  for (std::uint8_t kept : kKeptErrors)
    if (type == kept) return true;
  return false;
}

bool AttachEchoFilter(int fd, std::uint16_t identifier) {
  // The identifier is written in machine order; the filter reads network order.
  const std::uint32_t ours = htons(identifier);
  // A jump's targets count the instructions skipped; kAccept and kDrop are the last two.
  enum : std::uint8_t { kQuoted = 10, kAccept = 22, kDrop = 23 };
  const auto to = [](std::uint8_t from, std::uint8_t target) { return static_cast<std::uint8_t>(target - from - 1); };
  const sock_filter program[] = {
      /* 0 */ Statement(BPF_LDX | BPF_B | BPF_MSH, 0),  // X = the IP header's length
      /* 1 */ Statement(BPF_LD | BPF_B | BPF_IND, 0),   // the ICMP type
      /* 2 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, kEchoReply, 0, to(2, 5)),
      /* 3 */ Statement(BPF_LD | BPF_H | BPF_IND, kIdentifierAt),
      /* 4 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, ours, to(4, kAccept), to(4, kDrop)),
      /* 5 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, kKeptErrors[0], to(5, kQuoted), 0),
      /* 6 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, kKeptErrors[1], to(6, kQuoted), 0),
      /* 7 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, kKeptErrors[2], to(7, kQuoted), 0),
      /* 8 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, kKeptErrors[3], to(8, kQuoted), 0),
      /* 9 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, kKeptErrors[4], 0, to(9, kDrop)),
      // An error: it must quote an ICMP echo request with our identifier.
      /* 10 */ Statement(BPF_LD | BPF_B | BPF_IND, kQuotedAt + kProtocolInHeader),
      /* 11 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_ICMP, 0, to(11, kDrop)),
      /* 12 */ Statement(BPF_LD | BPF_B | BPF_IND, kQuotedAt),  // the quoted header's length
      /* 13 */ Statement(BPF_ALU | BPF_AND | BPF_K, 0x0F),
      /* 14 */ Statement(BPF_ALU | BPF_LSH | BPF_K, 2),
      /* 15 */ Statement(BPF_ALU | BPF_ADD | BPF_X, 0),
      /* 16 */ Statement(BPF_ALU | BPF_ADD | BPF_K, kQuotedAt),
      /* 17 */ Statement(BPF_MISC | BPF_TAX, 0),  // X = the quoted ICMP message
      /* 18 */ Statement(BPF_LD | BPF_B | BPF_IND, 0),
      /* 19 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, kEchoRequest, 0, to(19, kDrop)),
      /* 20 */ Statement(BPF_LD | BPF_H | BPF_IND, kIdentifierAt),
      /* 21 */ Jump(BPF_JMP | BPF_JEQ | BPF_K, ours, to(21, kAccept), to(21, kDrop)),
      /* 22 */ Statement(BPF_RET | BPF_K, 0xFFFFFFFF),
      /* 23 */ Statement(BPF_RET | BPF_K, 0),
  };
  static_assert(sizeof program / sizeof program[0] == kDrop + 1);
  sock_fprog filter{};
  filter.len = sizeof program / sizeof program[0];
  filter.filter = const_cast<sock_filter*>(program);
  return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0;
}

bool FilterRawEchoSocket(int fd, std::uint16_t identifier) {
  icmp_filter types{};
  types.data = ~0u;  // a set bit is a type the kernel throws away
  for (int type = 0; type < 32; ++type)
    if (KeptIcmpType(type)) types.data &= ~(1u << type);
  if (::setsockopt(fd, SOL_RAW, ICMP_FILTER, &types, sizeof types) != 0) return false;
  return AttachEchoFilter(fd, identifier);
}

}  // namespace icmp
