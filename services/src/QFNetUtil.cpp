/*
 * Turns a host written as wide text into an IPv4 address in network byte order and maps Winsock
 * error codes to fixed message texts. getServerFromString tries a dotted literal first and only
 * then the resolver, after refusing text that cannot name a host; getStringFromWinsockError
 * searches a constant table. Both report success as RV_OK and hand their result back through a
 * reference.
 */
#include "RVServices/QFNetUtil.h"

#include "win/text.h"
#include "win/winsock.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>

namespace {

// Written to the caller's address before any check, so each failure path leaves this value in
// place.
constexpr unsigned long kNoAddress = 0xFFFFFFFFul;

// Text that can never name a host is refused before it reaches the resolver.
bool CouldBeHostName(const std::string& name) {
  // 255 characters is the longest text let through; a space, a control character or DEL anywhere
  // makes it unusable.
  if (name.empty() || name.size() > 255) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7F;
  });
}

struct WinsockText {
  int code;
  const wchar_t* text;
};

// The texts as users have always seen them.
const WinsockText kWinsockTexts[] = {
    {win::WSAEINTR,
     L"A blocking Windows Socket 1.1 call was canceled through WSACancelBlockingCall."},
    {win::WSAEACCES,
     L"The requested address is a broadcast address, but the appropriate flag was not set."},
    {win::WSAEFAULT,
     L"The lpBuf or lpSockAddr parameters are not part of the user address space, or the "
     L"lpSockAddr argument is too small (less than the size of a SOCKADDR structure."},
    {win::WSAEINVAL, L"The host name is invalid."},
    {win::WSAEMFILE, L"No more file descriptors are available."},
    {win::WSAEWOULDBLOCK,
     L"The socket is marked as nonblocking and the requested operation would block."},
    {win::WSAEINPROGRESS, L"A blocking Windows Sockets operation is in progress."},
    {win::WSAENOTSOCK, L"The descriptor is not a socket."},
    {win::WSAEDESTADDRREQ, L"A destination address is required."},
    {win::WSAEMSGSIZE,
     L"The datagram is larger than the receive buffer size.  The packet has been truncated"},
    {win::WSAEOPNOTSUPP, L"MSG_OOB was specified, but the socket is not of type SOCK_STREAM."},
    {win::WSAEAFNOSUPPORT, L"Addresses in the specified family cannot be used with this socket."},
    {win::WSAEADDRNOTAVAIL, L"The specified address is not available from the local machine."},
    {win::WSAENETDOWN, L"network subsystem failed."},
    {win::WSAENETUNREACH, L"The network cannot be reached from this host at this time."},
    {win::WSAENETRESET,
     L"The connection must be reset because the Windows Sockets implementation dropped it."},
    {win::WSAECONNABORTED, L"The virtual circuit was aborted due to timeout or other failure."},
    {win::WSAECONNRESET, L"The virtual circuit was reset by the remote side."},
    {win::WSAENOBUFS, L"The Windows Sockets implementation reports a buffer deadlock."},
    {win::WSAEISCONN, L"The socket is already connected."},
    {win::WSAENOTCONN, L"The socket is not connected (SOCK_STREAM only)."},
    {win::WSAESHUTDOWN,
     L"The socket has been shut down; it is not possible to call SendTo on a socket after "
     L"ShutDown has been invoked with nHow set to 1 or 2."},
    {win::WSAETIMEDOUT, L"Attempt to connect timed out without establishing a connection."},
    {win::WSAECONNREFUSED, L"The attempt to connect was rejected."},
    {win::WSANOTINITIALISED, L"A successful AfxSocketInit must occur before using this API."},
    {win::WSAHOST_NOT_FOUND, L"Could not find valid server."},
    {win::WSATRY_AGAIN, L"Could not find valid server, or DNS server failure."},
    {win::WSANO_RECOVERY, L"A nonrecoverable error occurred."},
    {win::WSANO_DATA, L"Valid name, no data record of requested type."},
};

}  // namespace

QFNetUtil::~QFNetUtil() = default;

RVRESULT QFNetUtil::getServerFromString(const wchar_t* text, unsigned long& address) {
  address = kNoAddress;
  if (!text) return RV_FAIL;
  bool lossy = false;
  // lossy is set when the wide text has characters the narrow form cannot carry; such text is
  // refused below, but only after the dotted-literal check.
  const std::string name = win::WideToAnsi(text, &lossy);

  // inet_addr already returns network byte order, so the value is stored as is.
  const in_addr_t dotted = inet_addr(name.c_str());
  if (dotted != INADDR_NONE) {
    address = dotted;
    return RV_OK;
  }
  if (lossy || !CouldBeHostName(name)) return RV_FAIL;

  // getaddrinfo is reentrant, so ping workers resolve side by side.
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Asking for datagram sockets alone keeps getaddrinfo from listing each address once per
  // protocol; only the first entry is used.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) return RV_FAIL;
  // ai_family was fixed to AF_INET, so the entry holds a sockaddr_in; the address is copied out
  // before the list is freed.
  address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
  freeaddrinfo(found);
  return RV_OK;
}

RVRESULT QFNetUtil::getStringFromWinsockError(int code, std::wstring& text) {
  // Linear search over the table; the first entry with the code wins.
  auto entry = std::find_if(std::begin(kWinsockTexts), std::end(kWinsockTexts),
                            [code](const WinsockText& t) { return t.code == code; });
  if (entry == std::end(kWinsockTexts)) {
    // Codes not in the table still get a text, but the call reports RV_FAIL.
    text = L"Uknown Error Occured";
    return RV_FAIL;
  }
  text = entry->text;
  return RV_OK;
}
