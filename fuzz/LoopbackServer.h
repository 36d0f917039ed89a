// Servers on 127.0.0.1 for targets that run a real client dialogue: each
// lives for the whole run on a thread of its own (a thread per input would
// look like a leak to the fuzzer's leak check).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace fuzzloop {

// A socket of the type bound to 127.0.0.1:port (0: any free port, which
// `port` then gets), listening when it is a stream socket.
inline int Bind(int type, unsigned short& port) {
  const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
  const int on = 1;
  if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      (type == SOCK_STREAM && listen(fd, 8) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    __builtin_trap();
  port = ntohs(address.sin_port);
  return fd;
}

// Reads until the peer closes, then closes.
inline void Drain(int fd) {
  char sink[4096];
  while (recv(fd, sink, sizeof sink, 0) > 0) {
  }
  close(fd);
}

// Every connection gets the bytes offered last, all at once; then the
// server shuts its side and reads until the client closes.
class StreamServer {
 public:
  explicit StreamServer(unsigned short port = 0) : m_listener(Bind(SOCK_STREAM, port)), m_port(port) {
    std::thread([this] { Loop(); }).detach();
  }
  unsigned short Port() const { return m_port; }
  // Copied: a connection the client makes late (a passive port pointing
  // back here) may be served after the input is gone.
  void Offer(std::string_view bytes) {
    std::lock_guard lock(m_lock);
    m_bytes = bytes;
    m_served = 0;
  }
  // Waits until that many connections since the offer have been served.
  void WaitServed(int connections) {
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_served >= connections; });
  }

 private:
  void Loop() {
    for (;;) {
      const int fd = accept(m_listener, nullptr, nullptr);
      if (fd < 0) continue;
      std::string bytes;
      {
        std::lock_guard lock(m_lock);
        bytes = m_bytes;
      }
      std::size_t sent = 0;
      while (sent < bytes.size()) {
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      shutdown(fd, SHUT_WR);
      Drain(fd);
      std::lock_guard lock(m_lock);
      ++m_served;
      m_changed.notify_all();
    }
  }

  int m_listener;
  unsigned short m_port;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string m_bytes;
  int m_served = 0;
};

}  // namespace fuzzloop
