/*
 * Listens on a loopback TCP port that the kernel picks and never accepts, so each client's connect
 * completes in the kernel but nothing is ever read or sent. If any step fails, Port stays 0.
 */
#include "peers/SilentTcpServer.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

SilentTcpServer::SilentTcpServer() {
  m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_fd < 0) return;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the address lets bind pick a free port, and getsockname then reads the chosen port
  // back into the same struct.
  socklen_t size = sizeof address;
  if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_fd, 16) != 0 ||
      getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    return;
  m_port = ntohs(address.sin_port);
}

SilentTcpServer::~SilentTcpServer() {
  if (m_fd >= 0) close(m_fd);
}
