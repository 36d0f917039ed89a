// What the kernel lets into a raw echo socket, which otherwise gets a copy
// of every ICMP message of the host: only echo replies with our identifier
// and the errors that quote one of our echo requests, so that the host's
// other ICMP (a gateway's, a scanned host's, other monitors') can neither
// crowd our replies out of the queue nor show in our rows.
#pragma once

#include <cstdint>

namespace icmp {

// The reply, and the errors about a request: destination unreachable,
// source quench, redirect, time exceeded, parameter problem.
bool KeptIcmpType(int type);

// ICMP_FILTER (the kernel's first cut, by type), then the socket filter.
// False with errno set.
bool FilterRawEchoSocket(int fd, std::uint16_t identifier);

// The socket filter alone: its datagrams begin with an IPv4 header.
bool AttachEchoFilter(int fd, std::uint16_t identifier);

}  // namespace icmp
