// Winsock error codes over BSD sockets.
//
// Sockets are BSD sockets; only the error codes are Winsock's.
// WSAErrorFromErrno(errno, kind) maps every errno a socket call gives
// (EAGAIN/EWOULDBLOCK 10035, EINPROGRESS 10036, ECONNABORTED 10053, ECONNRESET
// and EPIPE 10054, ETIMEDOUT 10060, ECONNREFUSED 10061, ...; anything else
// 10050). ECONNREFUSED on a datagram socket is the ICMP port unreachable that
// Windows reports as 10054, so SocketKind::ConnectedDatagram and Datagram map
// it there. EPIPE (a send after the peer reset the connection) is 10054 too.
// WSAErrorFromGai maps getaddrinfo results (EAI_NONAME 11001, EAI_AGAIN 11002,
// EAI_FAIL 11003, EAI_NODATA 11004, EAI_SYSTEM through errno). WSAGetLastError
// is the thread's GetLastError, as in Win32. WSAStartup only counts; an
// unpaired WSACleanup gives SOCKET_ERROR and WSANOTINITIALISED.
#pragma once

#include "win/types.h"

namespace win {

constexpr int WSA_NOT_ENOUGH_MEMORY = 8;
constexpr int WSAEINTR = 10004;
constexpr int WSAEBADF = 10009;
constexpr int WSAEACCES = 10013;
constexpr int WSAEFAULT = 10014;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEMFILE = 10024;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINPROGRESS = 10036;
constexpr int WSAEALREADY = 10037;
constexpr int WSAENOTSOCK = 10038;
constexpr int WSAEDESTADDRREQ = 10039;
constexpr int WSAEMSGSIZE = 10040;
constexpr int WSAEPROTOTYPE = 10041;
constexpr int WSAENOPROTOOPT = 10042;
constexpr int WSAEPROTONOSUPPORT = 10043;
constexpr int WSAESOCKTNOSUPPORT = 10044;
constexpr int WSAEOPNOTSUPP = 10045;
constexpr int WSAEPFNOSUPPORT = 10046;
constexpr int WSAEAFNOSUPPORT = 10047;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAENETRESET = 10052;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAEISCONN = 10056;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAESHUTDOWN = 10058;
constexpr int WSAETOOMANYREFS = 10059;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAELOOP = 10062;
constexpr int WSAENAMETOOLONG = 10063;
constexpr int WSAEHOSTDOWN = 10064;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAENOTEMPTY = 10066;
constexpr int WSAEPROCLIM = 10067;
constexpr int WSAEUSERS = 10068;
constexpr int WSAEDQUOT = 10069;
constexpr int WSAESTALE = 10070;
constexpr int WSAEREMOTE = 10071;
constexpr int WSASYSNOTREADY = 10091;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAEDISCON = 10101;
constexpr int WSATYPE_NOT_FOUND = 10109;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

enum class SocketKind { Stream, ConnectedDatagram, Datagram };

// The Winsock code for an errno value. On a connected UDP socket Linux
// reports ECONNREFUSED where Windows reports WSAECONNRESET (an ICMP port
// unreachable), so that kind maps it to 10054.
int WSAErrorFromErrno(int errnoValue, SocketKind kind = SocketKind::Stream);
// The Winsock code for a getaddrinfo result (EAI_*); EAI_SYSTEM reads errno.
int WSAErrorFromGai(int gaiError);

int WSAGetLastError();  // per thread, the same value as GetLastError
void WSASetLastError(int code);
// Sets the thread's Winsock error from errno and returns it.
int WSASetLastErrorFromErrno(SocketKind kind = SocketKind::Stream);

struct WSADATA {
  WORD wVersion = 0;
  WORD wHighVersion = 0;
};
// Nothing to start on Linux: 0 for any version from 1.0 up (WSAVERNOTSUPPORTED
// below), counted so that WSACleanup pairs. WSACleanup without a matching
// start gives SOCKET_ERROR with WSANOTINITIALISED.
int WSAStartup(WORD versionRequested, WSADATA* data);
int WSACleanup();
constexpr int SOCKET_ERROR = -1;
constexpr WORD MAKEWORD(BYTE low, BYTE high) { return static_cast<WORD>(low | (high << 8)); }

}  // namespace win
