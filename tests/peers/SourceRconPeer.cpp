/*
 * Runs a scripted remote-console server on a background thread. Serve accepts one connection at a
 * time and hands it to Talk. Talk reassembles packets that start with a little-endian size,
 * records each in m_requests under m_lock, wakes WaitForRequests, and sends the writes the script
 * returns. Make builds packets in the same layout, and Server builds a script that answers auth
 * and command packets. The destructor sets m_stop, which both loops check at least every 50 ms,
 * then joins the thread.
 */
#include "peers/SourceRconPeer.h"

#include "peers/ScriptedUdpPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

// Reads four bytes at `at` as a little-endian signed integer by shifting in from the highest byte
// down, so 0A 00 00 00 gives 10. The caller must ensure at + 4 does not pass the end.
std::int32_t Int32(const std::string& bytes, std::size_t at) {
  std::uint32_t u = 0;
  for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return static_cast<std::int32_t>(u);
}

// Appends the four bytes lowest first, the inverse of Int32, so -1 becomes four 0xFF bytes.
void PutInt32(std::string& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((u >> shift) & 0xFF));
}

}  // namespace

SourceRconPeer::SourceRconPeer(Script script) : m_script(std::move(script)) {
  m_listen = BindLoopback(SOCK_STREAM, m_port);
  ::listen(m_listen, 4);
  m_thread = std::thread([this] { Serve(); });
}

SourceRconPeer::~SourceRconPeer() {
  m_stop = true;
  m_thread.join();
  ::close(m_listen);
}

std::string SourceRconPeer::Make(std::int32_t id, std::int32_t type, const std::string& body) {
  std::string packet;
  // The size counts everything after itself: id and type (8 bytes), the body and the two NULs. An
  // empty body gives 10, and the whole packet is 14 bytes.
  PutInt32(packet, static_cast<std::int32_t>(body.size() + 10));
  PutInt32(packet, id);
  PutInt32(packet, type);
  packet += body;
  packet += std::string(2, '\0');
  return packet;
}

SourceRconPeer::Script SourceRconPeer::Server(const std::string& password, std::vector<std::string> replyBodies,
                                              int authWrites) {
  // Type 3 is handled as an auth request and type 2 as a command. Any other type returns an empty
  // Reply, so nothing is written.
  return [password, replyBodies, authWrites](int, const Packet& request) {
    Reply reply;
    if (request.type == 3) {
      // A wrong password puts -1 in the auth answer, but the empty response always carries the
      // request's id.
      const std::int32_t id = request.body == password ? request.id : -1;
      const std::string empty = Make(request.id, 0, "");
      const std::string answer = Make(id, 2, "");
      if (authWrites == 0)
        reply.writes = {answer};
      else if (authWrites == 1)
        reply.writes = {empty + answer};
      else
        reply.writes = {empty, answer};
    } else if (request.type == 2) {
      // Each body becomes its own type-0 packet and its own write, so Talk sends them 60 ms apart.
      for (const std::string& body : replyBodies) reply.writes.push_back(Make(request.id, 0, body));
    }
    return reply;
  };
}

// The socket is closed at once, so the port stays unused until some other socket binds it.
std::uint16_t SourceRconPeer::UnusedPort() {
  std::uint16_t port = 0;
  ::close(BindLoopback(SOCK_STREAM, port));
  return port;
}

std::vector<SourceRconPeer::Packet> SourceRconPeer::Requests() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_requests;
}

bool SourceRconPeer::WaitForRequests(int count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> hold(m_lock);
  // The predicate is checked before any wait, so requests that arrived earlier count at once.
  // Returns false if the limit passes first.
  return m_arrived.wait_for(hold, limit, [&] { return static_cast<int>(m_requests.size()) >= count; });
}

void SourceRconPeer::Serve() {
  while (!m_stop) {
    pollfd p{m_listen, POLLIN, 0};
    // The 50 ms timeout lets the loop see m_stop even when no client comes.
    if (::poll(&p, 1, 50) <= 0) continue;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_connections;
    const int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    // Serving is sequential: a second client waits in the backlog of 4 until Talk returns.
    Talk(fd);
    ::close(fd);
  }
}

void SourceRconPeer::Talk(int fd) {
  std::string stream;
  while (!m_stop) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return;  // the client closed
    stream.append(buffer, static_cast<std::size_t>(got));
    // One recv may hold several packets, or only part of one. The loop takes whole packets while
    // they are complete and leaves the rest in stream for the next read.
    while (stream.size() >= 4) {
      const std::int32_t size = Int32(stream, 0);
      // A size below 8 cannot cover id and type. The loop then stops, and the bytes stay in
      // stream.
      if (size < 8 || stream.size() < static_cast<std::size_t>(size) + 4) break;
      Packet packet;
      packet.bytes = stream.substr(0, static_cast<std::size_t>(size) + 4);
      packet.id = Int32(stream, 4);
      packet.type = Int32(stream, 8);
      // The body runs from offset 12 to the first NUL, so the trailing NULs are not part of it.
      packet.body = std::string(packet.bytes.c_str() + 12);
      stream.erase(0, packet.bytes.size());
      int index = 0;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        // The index is taken under the lock, so it counts packets across all connections in
        // arrival order.
        index = static_cast<int>(m_requests.size());
        m_requests.push_back(packet);
      }
      m_arrived.notify_all();
      // The script runs outside the lock, so callers of Requests and WaitForRequests do not wait
      // on it.
      const Reply reply = m_script(index, packet);
      for (std::size_t i = 0; i < reply.writes.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(60));
        ::send(fd, reply.writes[i].data(), reply.writes[i].size(), MSG_NOSIGNAL);
      }
      // Returning lets Serve close the socket. Packets still left in stream are dropped with it.
      if (reply.close) return;
    }
  }
}
