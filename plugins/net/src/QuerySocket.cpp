/*
 * Implements a query's UDP socket on POSIX calls. Errors are mapped through Fail into the Winsock
 * last error. OpenTo either reuses the socket kept from the previous query, after KeptPeer has
 * checked the address and port and drained stale datagrams, or opens and connects a new one.
 * EndQuery then keeps the socket or closes it. Close always returns a kept place before it closes
 * the descriptor.
 */
#include "rvnet/QuerySocket.h"

#include "RVServices/QFNetUtil.h"

#include "win/shutdown.h"
#include "win/winsock.h"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rvnet {

namespace {

constexpr auto kKind = win::SocketKind::ConnectedDatagram;

// Returns false so calls can end with "return ... || Fail()".
bool Fail() {
  win::WSASetLastErrorFromErrno(kKind);
  return false;
}

}  // namespace

bool QuerySocket::Open() {
  // Closing first gives back the old socket and its kept place before they are replaced.
  Close();
  m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  return m_fd >= 0 || Fail();
}

bool QuerySocket::Connect(unsigned long address, int port) {
  // The port is checked before it is narrowed to 16 bits: 70000 would otherwise wrap around to
  // another port.
  if (port < 1 || port > 65535) {
    win::WSASetLastError(win::WSAEADDRNOTAVAIL);
    return false;
  }
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = static_cast<in_addr_t>(address);
  peer.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return Fail();
  // The peer is recorded only after connect succeeds, so Reuse compares against a connection that
  // really exists.
  m_peer.Connected(address, port);
  return true;
}

bool QuerySocket::Send(const char* data, std::size_t length) {
  // Linux reports a port unreachable that came since the last receive to the
  // next send as well, Winsock only to receives. The failed call consumes
  // the report, so the datagram goes out on the second try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ssize_t sent = ::send(m_fd, data, length, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(length)) return true;
    // A partial send or any other error stops at once; only ECONNREFUSED or EINTR gets the one
    // retry.
    if (sent >= 0 || (errno != ECONNREFUSED && errno != EINTR)) break;
  }
  return Fail();
}

QuerySocket::WaitResult QuerySocket::Wait(int timeoutMs) {
  pollfd entry{m_fd, POLLIN, 0};
  const int ready = win::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
  // POLLNVAL means the descriptor is not open. POLLERR or POLLHUP count as readable, so the next
  // Receive reports the error.
  if (ready > 0) return entry.revents & POLLNVAL ? WaitResult::Failed : WaitResult::Readable;
  // EINTR counts as an empty tick; the caller's loop waits again.
  if (ready == 0 || errno == EINTR) return WaitResult::Nothing;
  Fail();
  return WaitResult::Failed;
}

int QuerySocket::Receive(char* buffer, std::size_t capacity) {
  // MSG_DONTWAIT keeps the call from blocking even when no Wait came before it.
  const ssize_t got = ::recv(m_fd, buffer, capacity, MSG_DONTWAIT);
  if (got < 0) {
    Fail();
    return -1;
  }
  return static_cast<int>(got);
}

void QuerySocket::Close() {
  m_peer.Forget();
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

std::wstring QuerySocket::OpenTo(bool winsockStarted, const std::wstring& address, int port) {
  if (!winsockStarted) {
    // Without Winsock, a socket kept from the last query is closed too.
    Close();
    return L"Socket Invalid";
  }
  const bool kept = IsOpen();
  if (!kept && !Open()) return L"Socket Invalid";
  unsigned long ip = 0;
  if (QFNetUtil::getServerFromString(address.c_str(), ip) != RV_OK)
    return L"Couldn't Resolve Address";
  // A kept socket is reused only at the same address and port, and only once draining left it
  // empty.
  if (kept && m_peer.Reuse(m_fd, ip, port)) return std::wstring();
  // Open closes the kept socket, which gives back its place, and the new socket is connected
  // below.
  if (kept && !Open()) return L"Socket Invalid";
  if (!Connect(ip, port)) return L"Socket Error: Couldn't Connect";
  return std::wstring();
}

void QuerySocket::EndQuery(bool keep) {
  // Closes when keeping is not asked for, when there is no socket, or when Keep refuses because
  // the socket was never connected or no kept place is left.
  if (!keep || !IsOpen() || !m_peer.Keep()) Close();
}

}  // namespace rvnet
