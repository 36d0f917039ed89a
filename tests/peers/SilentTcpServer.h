// A TCP server on 127.0.0.1 and a free port that takes every connection and
// never sends a byte (the kernel accepts; nobody answers).
#pragma once

#include <cstdint>

class SilentTcpServer {
 public:
  SilentTcpServer();
  ~SilentTcpServer();
  SilentTcpServer(const SilentTcpServer&) = delete;
  SilentTcpServer& operator=(const SilentTcpServer&) = delete;

  std::uint16_t Port() const { return m_port; }

 private:
  int m_fd = -1;
  std::uint16_t m_port = 0;
};
