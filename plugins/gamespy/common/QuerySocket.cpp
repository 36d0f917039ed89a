/*
 * Wraps a POSIX UDP socket for server queries and reports each failure in Winsock terms. errno is
 * mapped through WSASetLastError, so callers check WSAGetLastError. Open creates the socket and
 * closes any earlier one first. Connect fixes the peer that Send, Wait and Receive then use. Close
 * and the destructor release the descriptor and mark it -1.
 */
#include "gamespy/QuerySocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "win/winsock.h"

namespace gamespy {

namespace {

void SetLastSocketError() {
  win::WSASetLastError(win::WSAErrorFromErrno(errno, win::SocketKind::ConnectedDatagram));
}

}  // namespace

QuerySocket::~QuerySocket() { Close(); }

bool QuerySocket::Open() {
  Close();
  m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) SetLastSocketError();
  return m_fd >= 0;
}

bool QuerySocket::Connect(unsigned long address, int port) {
  // A closed socket, or a port outside 1 to 65535, fails with WSAEINVAL before any system call.
  if (m_fd < 0 || port < 1 || port > 65535) {
    win::WSASetLastError(win::WSAEINVAL);
    return false;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<unsigned short>(port));
  // The address is stored as given, so it must already be in network byte order.
  to.sin_addr.s_addr = static_cast<in_addr_t>(address);
  if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
  SetLastSocketError();
  return false;
}

bool QuerySocket::Send(const char* data, std::size_t length) {
  // Linux reports an earlier port-unreachable on the next call, send
  // included; Winsock reports it to receives only. That report is consumed
  // by the failed call, so the datagram goes out on the second try.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const ssize_t sent = ::send(m_fd, data, length, MSG_NOSIGNAL);
    if (sent == static_cast<ssize_t>(length)) return true;
    // A short send ends the attempts, as does any error other than a refused port or an interrupt.
    if (sent >= 0 || (errno != ECONNREFUSED && errno != EINTR)) break;
  }
  SetLastSocketError();
  return false;
}

QuerySocket::WaitResult QuerySocket::Wait(int timeoutMs) {
  pollfd entry{m_fd, POLLIN, 0};
  // A negative time-out becomes 0, which makes poll return at once instead of waiting forever.
  const int ready = ::poll(&entry, 1, timeoutMs < 0 ? 0 : timeoutMs);
  if (ready > 0) return WaitResult::Readable;
  if (ready == 0 || errno == EINTR) return WaitResult::Nothing;
  SetLastSocketError();
  return WaitResult::Failed;
}

int QuerySocket::Receive(char* buffer, int capacity) {
  ssize_t got;
  do {
    // MSG_DONTWAIT keeps an empty queue from blocking; that case returns -1 with the mapped error.
    // Interrupted calls are retried.
    got = ::recv(m_fd, buffer, static_cast<std::size_t>(capacity), MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got >= 0) return static_cast<int>(got);
  SetLastSocketError();
  return -1;
}

void QuerySocket::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

}  // namespace gamespy
