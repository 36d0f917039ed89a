/*
 * Answers UDP "status" queries on a loopback port from a background thread. The constructor binds
 * a port and starts Serve. Serve polls every 50 ms so that it sees the destructor's m_stop, and it
 * sends m_reply back to each sender's address.
 */
#include "peers/UdpStatusResponder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Binds a datagram socket to a loopback port that the kernel picks and stores the port in `port`.
// If bind or getsockname fails, the descriptor is closed before the exception is thrown.
int BindLoopback(int& port) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

UdpStatusResponder::UdpStatusResponder(std::string reply) : m_reply(std::move(reply)) {
  m_fd = BindLoopback(m_port);
  m_thread = std::thread([this] { Serve(); });
}

UdpStatusResponder::~UdpStatusResponder() {
  m_stop = true;
  m_thread.join();
  close(m_fd);
}

int UdpStatusResponder::UnusedPort() {
  int port = 0;
  // The port is freed at once, so a query sent there finds no socket until something else binds
  // it.
  close(BindLoopback(port));
  return port;
}

void UdpStatusResponder::Serve() {
  while (!m_stop) {
    pollfd p{m_fd, POLLIN, 0};
    if (poll(&p, 1, 50) != 1) continue;
    char buffer[512];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    ssize_t n = recvfrom(m_fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
    // Only a datagram of exactly the six bytes "status" is counted and answered. Anything else,
    // including longer text or a datagram cut to 512 bytes, is read and dropped.
    if (n == 6 && std::string(buffer, 6) == "status") {
      ++m_queries;
      sendto(m_fd, m_reply.data(), m_reply.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
    }
  }
}
