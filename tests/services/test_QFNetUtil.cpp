// Network helpers: addresses from text, Winsock error texts.
#include "RVServices/QFNetUtil.h"

#include "win/winsock.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <vector>

namespace {
// Expected addresses come from inet_addr, so both sides are compared in its form.
unsigned long Dotted(const char* text) { return inet_addr(text); }
}  // namespace

// Each listed code gives RV_OK and its fixed text.
TEST(QFNetUtil, WinsockErrorTexts) {
  struct Row {
    int code;
    const wchar_t* text;
  } rows[] = {
      {10004, L"A blocking Windows Socket 1.1 call was canceled through WSACancelBlockingCall."},
      {10013, L"The requested address is a broadcast address, but the appropriate flag was not set."},
      {10014, L"The lpBuf or lpSockAddr parameters are not part of the user address space, or the "
              L"lpSockAddr argument is too small (less than the size of a SOCKADDR structure."},
      {10022, L"The host name is invalid."},
      {10024, L"No more file descriptors are available."},
      {10035, L"The socket is marked as nonblocking and the requested operation would block."},
      {10036, L"A blocking Windows Sockets operation is in progress."},
      {10038, L"The descriptor is not a socket."},
      {10039, L"A destination address is required."},
      {10040, L"The datagram is larger than the receive buffer size.  The packet has been truncated"},
      {10045, L"MSG_OOB was specified, but the socket is not of type SOCK_STREAM."},
      {10047, L"Addresses in the specified family cannot be used with this socket."},
      {10049, L"The specified address is not available from the local machine."},
      {10050, L"network subsystem failed."},
      {10051, L"The network cannot be reached from this host at this time."},
      {10052, L"The connection must be reset because the Windows Sockets implementation dropped it."},
      {10053, L"The virtual circuit was aborted due to timeout or other failure."},
      {10054, L"The virtual circuit was reset by the remote side."},
      {10055, L"The Windows Sockets implementation reports a buffer deadlock."},
      {10056, L"The socket is already connected."},
      {10057, L"The socket is not connected (SOCK_STREAM only)."},
      {10058, L"The socket has been shut down; it is not possible to call SendTo on a socket after "
              L"ShutDown has been invoked with nHow set to 1 or 2."},
      {10060, L"Attempt to connect timed out without establishing a connection."},
      {10061, L"The attempt to connect was rejected."},
      {10093, L"A successful AfxSocketInit must occur before using this API."},
      {11001, L"Could not find valid server."},
      {11002, L"Could not find valid server, or DNS server failure."},
      {11003, L"A nonrecoverable error occurred."},
      {11004, L"Valid name, no data record of requested type."},
  };
  for (const Row& row : rows) {
    std::wstring text;
    EXPECT_EQ(RV_OK, QFNetUtil::getStringFromWinsockError(row.code, text)) << row.code;
    // Streaming the code labels the row that failed.
    EXPECT_EQ(row.text, text) << row.code;
  }
  // These codes are outside the table: neighbours of listed codes such as 10048, 10059, 10062,
  // 11000 and 11005, zero, a negative value, and a raw errno. Each gives RV_FAIL.
  for (int code : {0, -1, 10000, 10048, 10059, 10062, 11000, 11005, ETIMEDOUT}) {
    // Starting from "old" shows that the text is replaced with the fixed unknown-error message
    // even on failure.
    std::wstring text = L"old";
    EXPECT_EQ(RV_FAIL, QFNetUtil::getStringFromWinsockError(code, text)) << code;
    EXPECT_EQ(L"Uknown Error Occured", text) << code;
  }
}

// A socket's errno reaches the table through the platform's Winsock code.
TEST(QFNetUtil, ErrnoReachesItsTextThroughTheWinsockCode) {
  // The Winsock code depends on the socket kind as well as the errno. ECONNREFUSED gives the
  // refused text on a stream socket but the reset text on a connected datagram socket.
  struct Row {
    int err;
    win::SocketKind kind;
    const wchar_t* text;
  } rows[] = {
      {ETIMEDOUT, win::SocketKind::Stream,
       L"Attempt to connect timed out without establishing a connection."},
      {ECONNREFUSED, win::SocketKind::Stream, L"The attempt to connect was rejected."},
      {ECONNREFUSED, win::SocketKind::ConnectedDatagram,
       L"The virtual circuit was reset by the remote side."},
      {EMSGSIZE, win::SocketKind::Datagram,
       L"The datagram is larger than the receive buffer size.  The packet has been truncated"},
  };
  for (const Row& row : rows) {
    std::wstring text;
    EXPECT_EQ(RV_OK,
              QFNetUtil::getStringFromWinsockError(win::WSAErrorFromErrno(row.err, row.kind), text))
        << row.err;
    EXPECT_EQ(row.text, text) << row.err;
  }
}

// Success gives RV_OK and the address; failure gives RV_FAIL and 0xFFFFFFFF.
TEST(QFNetUtil, AddressesFromText) {
  struct Row {
    const wchar_t* text;
    RVRESULT result;
    unsigned long address;
  } rows[] = {
      {L"127.0.0.1", RV_OK, Dotted("127.0.0.1")},
      {L"10.1.2.3", RV_OK, Dotted("10.1.2.3")},
      {L"localhost", RV_OK, Dotted("127.0.0.1")},  // from the hosts file
      // Cannot name a host: refused without asking a name server.
      {L"", RV_FAIL, 0xFFFFFFFFul},
      {L"no such host", RV_FAIL, 0xFFFFFFFFul},
      {L"bad\nname", RV_FAIL, 0xFFFFFFFFul},
      {L"\x4e16\x754c", RV_FAIL, 0xFFFFFFFFul},  // no such 8-bit text
  };
  for (const Row& row : rows) {
    // The output starts at 12345, so every row shows it was overwritten.
    unsigned long address = 12345;
    EXPECT_EQ(row.result, QFNetUtil::getServerFromString(row.text, address));
    EXPECT_EQ(row.address, address);
  }
  unsigned long address = 0;
  // A null text fails as well; the address is not checked here.
  EXPECT_EQ(RV_FAIL, QFNetUtil::getServerFromString(nullptr, address));
}

// Eight threads each resolve localhost fifty times at the same moment, and every lookup must give
// 127.0.0.1.
TEST(QFNetUtil, WorkersResolveSideBySide) {
  std::vector<std::future<bool>> workers;
  for (int i = 0; i < 8; ++i)
    workers.push_back(std::async(std::launch::async, [] {
      for (int n = 0; n < 50; ++n) {
        unsigned long address = 0;
        // Any failed or wrong lookup ends that worker with false.
        if (QFNetUtil::getServerFromString(L"localhost", address) != RV_OK ||
            address != inet_addr("127.0.0.1"))
          return false;
      }
      return true;
    }));
  // get waits for each worker and takes its result.
  for (auto& w : workers) EXPECT_TRUE(w.get());
}
