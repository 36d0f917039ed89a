// The UDP socket of one query: connected to the server, so that only its
// datagrams arrive; waits with poll. Failures leave the Winsock code of the
// error in the thread's last error (win::WSAGetLastError).
#pragma once

#include <cstddef>

namespace gamespy {

class QuerySocket {
 public:
  enum class WaitResult { Readable, Nothing, Failed };

  QuerySocket() = default;
  QuerySocket(const QuerySocket&) = delete;
  QuerySocket& operator=(const QuerySocket&) = delete;
  ~QuerySocket();

  bool Open();
  // address: IPv4 in network byte order; port: 1..65535.
  bool Connect(unsigned long address, int port);
  bool Send(const char* data, std::size_t length);
  // Readable also when an error is pending (the next Receive reports it).
  WaitResult Wait(int timeoutMs);
  // The number of bytes, or -1.
  int Receive(char* buffer, int capacity);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace gamespy
