/*
 * Translates POSIX errno values and getaddrinfo codes into Winsock error codes, and stores them
 * through the same last-error value that GetLastError reads. WSASetLastErrorFromErrno joins the
 * two steps for a failed socket call. WSAStartup and WSACleanup share one atomic count of
 * startups, so cleanup fails once every successful startup has been matched.
 */
#include "win/winsock.h"

#include <atomic>
#include <cerrno>
#include <netdb.h>

namespace win {
namespace {

// Successful WSAStartup calls not yet matched by a WSACleanup. It never goes below zero, because
// WSACleanup only decrements a positive value.
std::atomic<int> g_startups{0};

}  // namespace

// An e of 0 gives 0, so a call that did not fail yields no error. The kind matters only for
// ECONNREFUSED: with SocketKind::Stream it gives WSAECONNREFUSED, and with any other kind it gives
// WSAECONNRESET.
int WSAErrorFromErrno(int e, SocketKind kind) {
  if (e == 0) return 0;
  switch (e) {
    case EINTR: return WSAEINTR;
    // A wait given up at shutdown (win::poll), as a cancelled blocking call.
    case ECANCELED: return WSAEINTR;
    case EBADF: return WSAEBADF;
    case EACCES:
    case EPERM: return WSAEACCES;  // broadcast without SO_BROADCAST, or a firewall rule
    case EFAULT: return WSAEFAULT;
    case EINVAL: return WSAEINVAL;
    case EMFILE:
    case ENFILE: return WSAEMFILE;
    case EAGAIN: return WSAEWOULDBLOCK;  // EWOULDBLOCK is the same number here
    case EINPROGRESS: return WSAEINPROGRESS;
    case EALREADY: return WSAEALREADY;
    case ENOTSOCK: return WSAENOTSOCK;
    case EDESTADDRREQ: return WSAEDESTADDRREQ;
    case EMSGSIZE: return WSAEMSGSIZE;
    case EPROTOTYPE: return WSAEPROTOTYPE;
    case ENOPROTOOPT: return WSAENOPROTOOPT;
    case EPROTONOSUPPORT: return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT: return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP: return WSAEOPNOTSUPP;  // ENOTSUP is the same number here
    case EPFNOSUPPORT: return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT: return WSAEAFNOSUPPORT;
    case EADDRINUSE: return WSAEADDRINUSE;
    case EADDRNOTAVAIL: return WSAEADDRNOTAVAIL;
    case ENETDOWN: return WSAENETDOWN;
    case ENETUNREACH: return WSAENETUNREACH;
    case ENETRESET: return WSAENETRESET;
    case ECONNABORTED: return WSAECONNABORTED;
    case ECONNRESET: return WSAECONNRESET;
    // Linux says EPIPE for a send on a connection the peer has reset.
    case EPIPE: return WSAECONNRESET;
    case ENOBUFS:
    case ENOMEM: return WSAENOBUFS;
    case EISCONN: return WSAEISCONN;
    case ENOTCONN: return WSAENOTCONN;
    case ESHUTDOWN: return WSAESHUTDOWN;
    case ETOOMANYREFS: return WSAETOOMANYREFS;
    case ETIMEDOUT: return WSAETIMEDOUT;
    case ECONNREFUSED:
      // A datagram socket learns of a closed port from an ICMP port
      // unreachable, which Windows reports as a reset.
      return kind == SocketKind::Stream ? WSAECONNREFUSED : WSAECONNRESET;
    case ELOOP: return WSAELOOP;
    case ENAMETOOLONG: return WSAENAMETOOLONG;
    case EHOSTDOWN: return WSAEHOSTDOWN;
    case EHOSTUNREACH: return WSAEHOSTUNREACH;
    case ENOTEMPTY: return WSAENOTEMPTY;
    case EUSERS: return WSAEUSERS;
    case EDQUOT: return WSAEDQUOT;
    case ESTALE: return WSAESTALE;
    case EREMOTE: return WSAEREMOTE;
    case EPROTO: return WSAECONNABORTED;
    default: return WSAENETDOWN;  // anything else is a failure below the socket layer
  }
}

// Code 0 gives 0. Every code not listed below becomes WSANO_RECOVERY.
int WSAErrorFromGai(int gaiError) {
  switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_FAMILY: return WSAEAFNOSUPPORT;
    case EAI_SOCKTYPE: return WSAESOCKTNOSUPPORT;
    case EAI_SERVICE: return WSATYPE_NOT_FOUND;
    case EAI_BADFLAGS: return WSAEINVAL;
    case EAI_MEMORY: return WSA_NOT_ENOUGH_MEMORY;
    case EAI_OVERFLOW: return WSAEFAULT;
    case EAI_INTR:
    case EAI_CANCELED: return WSAEINTR;
    case EAI_INPROGRESS: return WSAEINPROGRESS;
    case EAI_IDN_ENCODE: return WSAHOST_NOT_FOUND;
    // Reads errno as it is at this moment, so this must be called before anything else can change
    // errno after the failed getaddrinfo.
    case EAI_SYSTEM: return WSAErrorFromErrno(errno);
    default: return WSANO_RECOVERY;
  }
}

// Reads the same value that SetLastError writes, so a Winsock code set through either setter is
// read here.
int WSAGetLastError() { return static_cast<int>(GetLastError()); }

void WSASetLastError(int code) { SetLastError(static_cast<DWORD>(code)); }

// Reads errno once, then stores and returns the same code, so a caller can return the result
// directly. It must run right after the failing call, before errno changes.
int WSASetLastErrorFromErrno(SocketKind kind) {
  int code = WSAErrorFromErrno(errno, kind);
  WSASetLastError(code);
  return code;
}

// The major version is the low byte of the request, as in MAKEWORD(major, minor). A request of
// MAKEWORD(2,0) reports wVersion 2.2, while MAKEWORD(1,1) reports 1.1 back unchanged. data is
// filled in even when the request is then refused.
int WSAStartup(WORD versionRequested, WSADATA* data) {
  BYTE major = versionRequested & 0xFF;
  if (data) {
    data->wHighVersion = MAKEWORD(2, 2);
    data->wVersion = major >= 2 ? MAKEWORD(2, 2) : versionRequested;
  }
  // Major version 0 is refused without counting a startup, so a matching WSACleanup will fail with
  // WSANOTINITIALISED.
  if (major < 1) return WSAVERNOTSUPPORTED;
  ++g_startups;
  return 0;
}

int WSACleanup() {
  int n = g_startups.load();
  // When compare_exchange_weak fails, it reloads n with the current count, and the loop retries
  // until the decrement succeeds or n reaches 0. With a count of 1 and two threads cleaning up at
  // once, one thread takes the count to 0 and the other gets WSANOTINITIALISED.
  while (n > 0 && !g_startups.compare_exchange_weak(n, n - 1)) {
  }
  if (n <= 0) {
    WSASetLastError(WSANOTINITIALISED);
    return SOCKET_ERROR;
  }
  return 0;
}

}  // namespace win
