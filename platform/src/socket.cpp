/*
 * Maps Winsock-style socket calls onto POSIX sockets, turning each errno into a Winsock error
 * through fail, which asks SO_TYPE whether to use the stream or the datagram mapping. Every
 * receive goes through receive, which uses recvmsg so that a truncated datagram can be detected;
 * recvfrom turns truncation into WSAEMSGSIZE, while WSARecvEx reports it as MSG_PARTIAL. Each
 * receive and each send that would block is passed to the SocketNotifier, if one already exists.
 * WSAAsyncSelect makes the socket non-blocking and registers it with the notifier, and closesocket
 * unregisters it before closing.
 */
#include "win/socket.h"

#include "SocketNotifier.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace win {

namespace {

using detail::SocketNotifier;

// True only when SO_TYPE can be read and names a stream socket, so a failed getsockopt makes fail
// use the datagram mapping.
bool isStream(SOCKET s) {
  int type = 0;
  socklen_t size = sizeof type;
  return ::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// The Winsock code of the errno just set; a datagram socket reports a closed
// port as a reset, as Winsock does.
int fail(SOCKET s) {
  // Saved first because the getsockopt in isStream may overwrite errno.
  const int error = errno;
  const SocketKind kind = isStream(s) ? SocketKind::Stream : SocketKind::Datagram;
  WSASetLastError(error == EBADF || error == ENOTSOCK ? WSAENOTSOCK
                                                      : WSAErrorFromErrno(error, kind));
  return SOCKET_ERROR;
}

void readConsumed(SOCKET s) {
  // Existing only looks the notifier up; when none has been made, nothing is told.
  if (SocketNotifier* notifier = SocketNotifier::Existing()) notifier->ReadConsumed(s);
}

// One receive; `partial` says whether the datagram was cut to the buffer.
int receive(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength,
            bool& partial) {
  // A negative length, a negative address length, or an address with no length is refused with
  // WSAEFAULT before the socket is touched.
  if (length < 0 || (from && (!fromLength || *fromLength < 0))) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  iovec part{buffer, static_cast<std::size_t>(length)};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_name = from;
  // On entry this is the capacity of `from`; recvmsg replaces it with the address's real length,
  // which is copied back out after a successful receive.
  message.msg_namelen = from ? static_cast<socklen_t>(*fromLength) : 0;
  const ssize_t got = ::recvmsg(s, &message, flags);
  // Saved because readConsumed runs before the result is examined and may change errno; it runs on
  // failure too, EAGAIN included.
  const int error = errno;
  readConsumed(s);
  if (got < 0) {
    errno = error;
    return fail(s);
  }
  if (from) *fromLength = static_cast<int>(message.msg_namelen);
  // MSG_TRUNC means the datagram was longer than the buffer; `got` counts only the bytes that fit.
  partial = (message.msg_flags & MSG_TRUNC) != 0;
  return static_cast<int>(got);
}

int sent(SOCKET s, ssize_t result) {
  if (result >= 0) return static_cast<int>(result);
  // The notifier is told the socket would block, and errno is restored so fail still maps EAGAIN.
  if (errno == EAGAIN) {
    const int error = errno;
    if (SocketNotifier* notifier = SocketNotifier::Existing()) notifier->WriteBlocked(s);
    errno = error;
  }
  return fail(s);
}

}  // namespace

SOCKET socket(int family, int type, int protocol) {
  // SOCK_CLOEXEC keeps the descriptor out of processes started by exec.
  const SOCKET s = ::socket(family, type | SOCK_CLOEXEC, protocol);
  if (s < 0) WSASetLastErrorFromErrno();
  return s < 0 ? INVALID_SOCKET : s;
}

int closesocket(SOCKET s) {
  // Unregistered while the descriptor number still names this socket, before close can free it for
  // reuse.
  if (SocketNotifier* notifier = SocketNotifier::Existing()) notifier->Unregister(s);
  if (::close(s) == 0) return 0;
  // No SO_TYPE query here, because the descriptor is gone; EBADF becomes WSAENOTSOCK.
  WSASetLastError(errno == EBADF ? WSAENOTSOCK : WSAErrorFromErrno(errno));
  return SOCKET_ERROR;
}

int connect(SOCKET s, const sockaddr* address, int length) {
  const int result = ::connect(s, address, static_cast<socklen_t>(length));
  // EINPROGRESS, a non-blocking connect still under way, is not treated as a failure.
  if (result != 0 && errno != EINPROGRESS) return fail(s);
  SocketNotifier* notifier = SocketNotifier::Existing();
  const bool watched = notifier && notifier->ConnectStarted(s);
  // Only a connect that finished at once on an unwatched socket returns 0; a watched one reports
  // WSAEWOULDBLOCK even when it completed immediately.
  if (result == 0 && !watched) return 0;
  // Winsock's non-blocking connect always ends through FD_CONNECT.
  WSASetLastError(WSAEWOULDBLOCK);
  return SOCKET_ERROR;
}

int bind(SOCKET s, const sockaddr* address, int length) {
  return ::bind(s, address, static_cast<socklen_t>(length)) == 0 ? 0 : fail(s);
}

int send(SOCKET s, const char* data, int length, int flags) {
  if (length < 0) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
  return sent(s, ::send(s, data, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL));
}

int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength) {
  if (length < 0) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  return sent(s, ::sendto(s, data, static_cast<std::size_t>(length), flags | MSG_NOSIGNAL, to,
                          static_cast<socklen_t>(toLength)));
}

int recv(SOCKET s, char* buffer, int length, int flags) {
  return recvfrom(s, buffer, length, flags, nullptr, nullptr);
}

int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength) {
  bool partial = false;
  const int got = receive(s, buffer, length, flags, from, fromLength, partial);
  // The fitting bytes are already in the buffer, but the call still fails with WSAEMSGSIZE.
  if (got == SOCKET_ERROR || !partial) return got;
  WSASetLastError(WSAEMSGSIZE);
  return SOCKET_ERROR;
}

int WSARecvEx(SOCKET s, char* buffer, int length, int* flags) {
  bool partial = false;
  // *flags serves as input flags; on success it is overwritten with MSG_PARTIAL or 0, and
  // truncation is not an error.
  const int got = receive(s, buffer, length, flags ? *flags : 0, nullptr, nullptr, partial);
  if (flags && got != SOCKET_ERROR) *flags = partial ? MSG_PARTIAL : 0;
  return got;
}

int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events) {
  // Event bits outside these four are dropped before the zero check below.
  events &= FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE;
  int type = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(s, SOL_SOCKET, SO_TYPE, &type, &size) != 0) {
    WSASetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
  }
  const int mode = ::fcntl(s, F_GETFL);
  // The socket becomes non-blocking even when events is 0 and the call only cancels.
  if (mode < 0 || ::fcntl(s, F_SETFL, mode | O_NONBLOCK) != 0) return fail(s);
  if (events == 0) {
    if (SocketNotifier* notifier = SocketNotifier::Existing()) notifier->Unregister(s);
    return 0;
  }
  // The window is checked only when there are events left to deliver to it.
  if (!IsWindow(window)) {
    WSASetLastError(WSAEINVAL);
    return SOCKET_ERROR;
  }
  const bool stream = type == SOCK_STREAM;
  sockaddr_storage peer{};
  socklen_t peerSize = sizeof peer;
  // Only a stream socket with a peer counts as connected; a datagram socket is always false.
  const bool connected =
      stream && ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0;
  // Get is used here rather than Existing; when Register fails, no error code is set in this
  // function.
  return SocketNotifier::Get().Register(s, stream, connected, window, message, events)
             ? 0
             : SOCKET_ERROR;
}

}  // namespace win
