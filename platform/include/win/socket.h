// BSD sockets in Winsock's terms: the calls report SOCKET_ERROR with the
// Winsock code as the thread's last error (WSAGetLastError), and
// WSAAsyncSelect posts a window message when something happens on a socket.
//
// Notification follows Winsock's rules: one notice per event, re-armed only by
// the call that consumes it. FD_READ comes when data is waiting and comes again
// only after the next recv/recvfrom/WSARecvEx on that socket (at once, if data
// is still waiting then); FD_WRITE comes when the socket can send and again
// only after a send that failed with WSAEWOULDBLOCK; FD_CONNECT once when a
// connect ends (its error in the high word); FD_CLOSE once when the peer has
// closed and the data before the close has been read. One poller thread
// watches every registered socket of the process.
//
// Use these wrappers, not the system calls, on a registered socket: they
// re-arm its notices, and closesocket forgets its registration before the
// descriptor number can be given to another socket.
//
// WSAAsyncSelect(socket, window, message, events) posts message to the window
// with wParam = the socket and lParam = WSAMAKESELECTREPLY(event, error) (event
// in the low word, Winsock error in the high word), as Winsock does. One poller
// thread of the process (src/SocketNotifier) waits in epoll on every registered
// socket; it is started by the first registration and then sleeps in epoll_wait
// for the life of the process (never destroyed, like the layer's tables). The
// notices go to the window's owner thread by PostMessage, so they reach a
// worker that pumps its own window without passing through the GUI thread.
//
// - FD_READ: posted data (or a datagram, also an empty one, or a pending
//   datagram error such as a port unreachable) is waiting; re-armed by the next
//   win::recv, win::recvfrom or win::WSARecvEx on the socket; if data is still
//   waiting then, it comes again at once
// - FD_WRITE: posted the socket can send: once after registration or connect;
//   re-armed by a win::send/win::sendto that failed with WSAEWOULDBLOCK
// - FD_CONNECT: posted a non-blocking stream connect ended; its error (10061,
//   ...) in the high word; re-armed by a new win::connect
// - FD_CLOSE: posted the stream's peer closed (error 0) or reset it (10054),
//   once the data sent before the close has been read; re-armed by never
//
// So one arrival gives one notice, and a reader that takes one datagram per
// notice sees exactly one notice per datagram. Registering makes the socket
// non-blocking, as Winsock does; a stream connect then answers SOCKET_ERROR
// with WSAEWOULDBLOCK and ends in FD_CONNECT. A new request replaces the old
// one; events 0 cancels (notices already posted stay queued; the receiver must
// expect a stale one). A dead window simply gets nothing. FD_ACCEPT and FD_OOB
// are not reported: nothing here listens.
//
// Rules for callers: use win::closesocket, not close: it forgets the
// registration before the descriptor number can go to a new socket (the poller
// also tags every epoll entry with a registration number, so an event of a
// closed socket is never taken for its successor). Receive and send through the
// win:: calls on a registered socket, since they re-arm.
//
// The wrappers give Winsock results: SOCKET_ERROR and the code as the thread's
// last error, INVALID_SOCKET from socket, WSAENOTSOCK for something that is no
// socket, WSAEMSGSIZE from recv/recvfrom for a datagram longer than the buffer
// (its first bytes are in the buffer, the rest is gone) where WSARecvEx instead
// sets MSG_PARTIAL. Sends never raise SIGPIPE. Sockets are closed on exec.
//
// Inside the poller: an unconnected stream polls as hung up and is not watched
// until it connects. Streams watch EPOLLRDHUP to learn of the close. Before
// posting FD_READ the poller checks, under its lock, that something is still
// there to read, so a receive that raced the event does not leave a stale
// notice behind. A wake that changes nothing although an error or hang-up is
// still pending (epoll reports those whatever the mask) takes the socket out of
// epoll until the next call re-arms it, so the poller never spins. select is
// not provided: the queries that wait on a single socket use poll directly.
#pragma once

#include "win/window.h"
#include "win/winsock.h"

#include <sys/socket.h>

namespace win {

using SOCKET = int;
constexpr SOCKET INVALID_SOCKET = -1;

// Notice kinds (low word of the message's lParam).
constexpr long FD_READ = 0x01;
constexpr long FD_WRITE = 0x02;
constexpr long FD_CONNECT = 0x10;
constexpr long FD_CLOSE = 0x20;

constexpr LPARAM WSAMAKESELECTREPLY(WORD event, WORD error) {
  return static_cast<LPARAM>(static_cast<DWORD>(event) | (static_cast<DWORD>(error) << 16));
}
constexpr WORD WSAGETSELECTEVENT(LPARAM lParam) { return static_cast<WORD>(lParam & 0xFFFF); }
constexpr WORD WSAGETSELECTERROR(LPARAM lParam) {
  return static_cast<WORD>((lParam >> 16) & 0xFFFF);
}

// Set by WSARecvEx when a datagram did not fit (the rest is lost).
constexpr int MSG_PARTIAL = 0x8000;

// A socket that is closed on exec. INVALID_SOCKET on failure.
SOCKET socket(int family, int type, int protocol);
// Forgets the socket's notification, then closes it.
int closesocket(SOCKET s);
// On a socket with notification (which makes it non-blocking) a stream
// connect gives SOCKET_ERROR with WSAEWOULDBLOCK and ends with FD_CONNECT.
int connect(SOCKET s, const sockaddr* address, int length);
int bind(SOCKET s, const sockaddr* address, int length);
// Never raises SIGPIPE. WSAEWOULDBLOCK re-arms FD_WRITE.
int send(SOCKET s, const char* data, int length, int flags);
int sendto(SOCKET s, const char* data, int length, int flags, const sockaddr* to, int toLength);
// Each re-arms FD_READ. A datagram longer than the buffer gives SOCKET_ERROR
// with WSAEMSGSIZE (its first bytes are in the buffer; the rest is lost).
int recv(SOCKET s, char* buffer, int length, int flags);
int recvfrom(SOCKET s, char* buffer, int length, int flags, sockaddr* from, int* fromLength);
// As recv, but a datagram longer than the buffer fills it and sets
// MSG_PARTIAL in *flags instead of failing.
int WSARecvEx(SOCKET s, char* buffer, int length, int* flags);

// Asks for `message` to be posted to `window` with wParam = the socket and
// lParam = WSAMAKESELECTREPLY(event, error) for the events in `events`
// (FD_* bits; others are ignored). Replaces an earlier request for the
// socket; events 0 cancels (notices already posted stay queued). The socket
// becomes non-blocking, as in Winsock. 0 or SOCKET_ERROR.
int WSAAsyncSelect(SOCKET s, HWND window, UINT message, long events);

}  // namespace win
