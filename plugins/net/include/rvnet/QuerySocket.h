// The UDP socket of one query: connected to the server, so that only
// its datagrams arrive, and waited on with poll. A failed call leaves the
// Winsock code of the error as the thread's last error (win::WSAGetLastError).
#pragma once

#include "rvnet/KeptPeer.h"

#include <cstddef>
#include <string>

namespace rvnet {

class QuerySocket {
 public:
  enum class WaitResult { Readable, Nothing, Failed };

  QuerySocket() = default;
  QuerySocket(const QuerySocket&) = delete;
  QuerySocket& operator=(const QuerySocket&) = delete;
  ~QuerySocket() { Close(); }

  bool Open();
  // address: IPv4 in network byte order; port 1..65535.
  bool Connect(unsigned long address, int port);
  // Opens the socket and connects it to the server named by text (or uses
  // the one kept from the last query, see KeptPeer); on failure gives the
  // status line a query reports ("Socket Invalid", "Couldn't Resolve
  // Address", "Socket Error: Couldn't Connect"), else "".
  std::wstring OpenTo(bool winsockStarted, const std::wstring& address, int port);
  // After a query: keeps the socket for the server's next one when `keep`
  // (and a place for it is left), else closes it.
  void EndQuery(bool keep);
  bool Send(const char* data, std::size_t length);
  // Readable also when an error is pending: the next Receive reports it.
  WaitResult Wait(int timeoutMs);
  // One datagram (cut to `capacity`), or -1. Never blocks.
  int Receive(char* buffer, std::size_t capacity);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
  KeptPeer m_peer;
};

}  // namespace rvnet
