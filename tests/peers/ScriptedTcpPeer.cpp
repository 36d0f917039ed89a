#include "peers/ScriptedTcpPeer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr auto kPieceGap = std::chrono::milliseconds(40);
}

ScriptedTcpPeer::ScriptedTcpPeer(Script script) : m_script(std::move(script)) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(m_listener, 4);
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  m_port = ntohs(address.sin_port);
  ::pipe(m_wake);
  m_thread = std::thread([this] { Run(); });
}

ScriptedTcpPeer::~ScriptedTcpPeer() {
  ::write(m_wake[1], "x", 1);
  m_thread.join();
  ::close(m_listener);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

std::vector<std::string> ScriptedTcpPeer::Commands() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_commands;
}

void ScriptedTcpPeer::Run() {
  for (;;) {
    pollfd entries[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) continue;
    if (entries[1].revents) return;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Serve(fd);
    ::close(fd);
  }
}

void ScriptedTcpPeer::Serve(int fd) {
  // False when the connection is to be closed.
  auto answer = [&](const std::string& command) {
    for (const std::string& piece : m_script(command)) {
      if (piece == kClose) return false;
      ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(kPieceGap);
    }
    return true;
  };
  if (!answer("")) return;
  std::string pending;
  char buffer[512];
  for (;;) {
    pollfd entries[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(entries, 2, -1) < 0) continue;
    if (entries[1].revents) return;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t lf;
    while ((lf = pending.find('\n')) != std::string::npos) {
      std::string command = pending.substr(0, lf);
      pending.erase(0, lf + 1);
      if (!command.empty() && command.back() == '\r') command.pop_back();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(command);
      }
      if (!answer(command)) return;
    }
  }
}
