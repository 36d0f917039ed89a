// A TCP connection of a query dialogue (the mailbox check), blocking calls
// bounded by poll. A failed call leaves the Winsock code of the error as the
// thread's last error (win::WSAGetLastError); a wait that ran out sets
// WSAETIMEDOUT.
#pragma once

#include <chrono>
#include <cstddef>

namespace rvnet {

class StreamSocket {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Result { Ok, TimedOut, Closed, Failed };

  StreamSocket() = default;
  StreamSocket(const StreamSocket&) = delete;
  StreamSocket& operator=(const StreamSocket&) = delete;
  ~StreamSocket() { Close(); }

  // address: IPv4 in network byte order; port 1..65535. Connected before the
  // deadline, or TimedOut / Failed (refused, unreachable ...).
  Result Connect(unsigned long address, int port, Clock::time_point deadline);
  // All of the bytes, or Failed / TimedOut.
  Result Send(const char* data, std::size_t length, Clock::time_point deadline);
  // What has arrived (at least one byte), waiting until the deadline: Ok with
  // `got` set, Closed when the peer ended the connection, TimedOut, Failed.
  Result Receive(char* buffer, std::size_t capacity, std::size_t& got, Clock::time_point deadline);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }

 private:
  // Waits for `events` until the deadline.
  Result Wait(short events, Clock::time_point deadline);

  int m_fd = -1;
};

}  // namespace rvnet
