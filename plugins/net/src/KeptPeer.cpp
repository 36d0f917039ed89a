#include "rvnet/KeptPeer.h"

#include <atomic>
#include <cerrno>
#include <sys/socket.h>

namespace rvnet {

namespace {

// Per module: each plug-in links its own copy.
std::atomic<int> g_kept{0};

}  // namespace

void KeptPeer::Connected(unsigned long address, int port) {
  m_connected = true;
  m_address = address;
  m_port = port;
}

bool KeptPeer::Reuse(int fd, unsigned long address, int port) const {
  if (!m_kept || !m_connected || fd < 0 || address != m_address || port != m_port) return false;
  char byte;
  for (int round = 0; round <= kMaxStale; ++round) {
    // A datagram longer than the byte is dropped whole.
    if (::recv(fd, &byte, sizeof byte, MSG_DONTWAIT) >= 0) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    // A refused port's report is taken by the receive; anything else and
    // the socket is replaced.
    if (errno != ECONNREFUSED && errno != EINTR) return false;
  }
  return false;
}

bool KeptPeer::Keep() {
  if (!m_connected) return false;
  if (m_kept) return true;
  if (g_kept.fetch_add(1) >= kMaxKept) {
    g_kept.fetch_sub(1);
    return false;
  }
  m_kept = true;
  return true;
}

void KeptPeer::Forget() {
  if (m_kept) g_kept.fetch_sub(1);
  m_kept = false;
  m_connected = false;
}

}  // namespace rvnet
