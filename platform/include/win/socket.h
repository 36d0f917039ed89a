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
