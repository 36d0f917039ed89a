// The socket of an echo series. An unprivileged ICMP datagram socket where
// the system allows it (net.ipv4.ping_group_range holds the user's group):
// the kernel then sets the identifier and hands the socket only its own
// replies, without the IP header. Else a raw ICMP socket (root or
// CAP_NET_RAW), which would get every ICMP datagram of the host, with its
// IP header: the kernel's filters (EchoFilter) keep only our replies and
// the errors about our requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace icmp {

class EchoSocket {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Kind { Any, Datagram, Raw };
  enum class Result { Ok, TimedOut, Failed };

  EchoSocket() = default;
  EchoSocket(const EchoSocket&) = delete;
  EchoSocket& operator=(const EchoSocket&) = delete;
  ~EchoSocket() { Close(); }

  // Any: the datagram socket, else the raw one, its queue sized for
  // `echoes` in flight. False with errno set; EACCES or EPERM when ICMP is
  // not permitted at all.
  bool Open(Kind kind = Kind::Any, int echoes = 1);
  Kind OpenedKind() const { return m_kind; }
  bool WithIpHeader() const { return m_kind == Kind::Raw; }
  // The identifier replies to us carry where we must check it (raw socket).
  std::optional<std::uint16_t> Identifier() const;
  // Sets the request's identifier where the kernel does not.
  bool Send(unsigned long address, const std::uint8_t* bytes, std::size_t length);
  // Throws away what is queued: nothing received before a request is sent can
  // answer it (late replies to our earlier requests).
  void Drain();
  // One datagram, waiting until the deadline; sender in dotted form.
  Result Receive(std::uint8_t* buffer, std::size_t capacity, std::size_t& got, std::string& sender,
                 Clock::time_point deadline);
  void Close();

  // The identifier of our requests on a raw socket: the process id's low 16 bits.
  static std::uint16_t ProcessIdentifier();

 private:
  int m_fd = -1;
  Kind m_kind = Kind::Any;
};

}  // namespace icmp
