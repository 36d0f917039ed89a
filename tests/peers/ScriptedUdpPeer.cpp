/*
 * Runs a loopback UDP responder on its own thread. Serve reads each datagram and records it and
 * its sender under m_lock. It then asks the script for reply datagrams, passing the request's
 * index, and sends them to that sender. The test thread reads the record and waits on m_arrived.
 * Serve signals it after each answered request and after each mark datagram the peer sends to
 * itself. Marks let RequestsSoFar know that every earlier datagram has been read. Answers, Always
 * and Silent build common scripts.
 */
#include "peers/ScriptedUdpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

// SO_REUSEADDR is set only on stream sockets. Port 0 lets the system choose, and getsockname reads
// the choice back.
int BindLoopback(int type, std::uint16_t& port) {
  const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("peer: no socket");
  const int yes = 1;
  if (type == SOCK_STREAM) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof self;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &size) != 0) {
    ::close(fd);
    // The socket is closed before throwing, so a failed bind leaves no open descriptor.
    throw std::runtime_error("peer: cannot bind 127.0.0.1");
  }
  port = ntohs(self.sin_port);
  return fd;
}

ScriptedUdpPeer::ScriptedUdpPeer(Script script) : m_script(std::move(script)) {
  m_fd = BindLoopback(SOCK_DGRAM, m_port);
  m_thread = std::thread([this] { Serve(); });
}

ScriptedUdpPeer::~ScriptedUdpPeer() {
  m_stop = true;
  // Serve checks m_stop at least every 50 ms between requests, so join returns soon after.
  m_thread.join();
  ::close(m_fd);
}

ScriptedUdpPeer::Script ScriptedUdpPeer::Answers(std::vector<std::vector<std::string>> answers) {
  return [answers = std::move(answers)](int index, const std::string&) {
    // An index past the list gets no datagrams: with two answers, request 2 and later are silent.
    return index < static_cast<int>(answers.size()) ? answers[static_cast<std::size_t>(index)]
                                                    : std::vector<std::string>{};
  };
}

ScriptedUdpPeer::Script ScriptedUdpPeer::Always(std::vector<std::string> datagrams) {
  return [datagrams = std::move(datagrams)](int, const std::string&) { return datagrams; };
}

ScriptedUdpPeer::Script ScriptedUdpPeer::Silent() {
  return [](int, const std::string&) { return std::vector<std::string>{}; };
}

std::uint16_t ScriptedUdpPeer::UnusedPort() {
  std::uint16_t port = 0;
  ::close(BindLoopback(SOCK_DGRAM, port));
  return port;
}

std::vector<std::string> ScriptedUdpPeer::Requests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_requests;
}

int ScriptedUdpPeer::RequestCount() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return static_cast<int>(m_requests.size());
}

bool ScriptedUdpPeer::WaitForRequests(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(m_lock);
  // Counts answered requests, not received ones, so true means their replies have already been
  // sent.
  return m_arrived.wait_for(hold, limit, [&] { return m_answered >= count; });
}

namespace {

// Each mark carries its sequence number, so each call waits for its own mark and not an earlier
// one.
std::string Mark(int number) { return std::string("\0rvtest-mark ", 14) + std::to_string(number); }

}  // namespace

std::vector<std::string> ScriptedUdpPeer::RequestsSoFar(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> hold(m_lock);
  // The lock is held while sending; wait_for releases it while waiting, so Serve can count the
  // mark.
  const int number = ++m_marksSent;
  const std::string mark = Mark(number);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  self.sin_port = htons(m_port);
  // On the loopback the peer's socket reads datagrams in the order they were sent.
  if (::sendto(m_fd, mark.data(), mark.size(), 0, reinterpret_cast<sockaddr*>(&self), sizeof self) !=
      static_cast<ssize_t>(mark.size()))
    return {};
  // Returns a copy taken under the lock, after every datagram sent before the mark has been
  // recorded.
  if (!m_arrived.wait_for(hold, limit, [&] { return m_marksRead >= number; })) return {};
  return m_requests;
}

bool ScriptedUdpPeer::SendToClient(std::string_view datagram) {
  sockaddr_in to{};
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Reads the last sender under the lock and sends outside it; a later request from another port
    // changes the target.
    if (!m_haveClient) return false;
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_clientAddress;
    to.sin_port = m_clientPort;
  }
  return ::sendto(m_fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(datagram.size());
}

std::uint16_t ScriptedUdpPeer::ClientPort() const {
  std::lock_guard<std::mutex> hold(m_lock);
  // m_clientPort is kept in network byte order and converted here.
  return m_haveClient ? ntohs(m_clientPort) : 0;
}

void ScriptedUdpPeer::Serve() {
  std::vector<char> buffer(65536);
  while (!m_stop) {
    pollfd entry{m_fd, POLLIN, 0};
    // The 50 ms timeout lets the loop see m_stop.
    if (::poll(&entry, 1, 50) <= 0) continue;
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const ssize_t got = ::recvfrom(m_fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &size);
    if (got < 0) continue;
    std::string request(buffer.data(), static_cast<std::size_t>(got));
    // Only a datagram from the peer's own address and port can be a mark, and only the next
    // expected one. Anything else is handled as a request.
    if (from.sin_port == htons(m_port) && from.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) {
      std::lock_guard<std::mutex> hold(m_lock);
      if (request == Mark(m_marksRead + 1)) {
        ++m_marksRead;
        m_arrived.notify_all();
        continue;
      }
    }
    int index = 0;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      index = static_cast<int>(m_requests.size());
      m_haveClient = true;
      m_clientAddress = from.sin_addr.s_addr;
      m_clientPort = from.sin_port;
      // Recorded before the reply goes out: a client that has its answer
      // must find its request in Requests().
      m_requests.push_back(request);
    }
    // The script runs without the lock, so the test may call Requests() meanwhile. Each datagram
    // goes to the sender just recorded, and a failed send is not retried.
    for (const std::string& datagram : m_script(index, request)) SendToClient(datagram);
    {
      std::lock_guard<std::mutex> hold(m_lock);
      // Incremented only after every reply datagram has gone out, which WaitForRequests relies on.
      ++m_answered;
    }
    m_arrived.notify_all();
  }
}
