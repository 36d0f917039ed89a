/*
 * Runs a loopback line-based TCP server on one thread. Run accepts connections one at a time, and
 * Serve sends the script's greeting, then splits input at LF and passes each line to the script.
 * Answer pieces are sent with a pause between them. Marker pieces close the connection, start
 * server-side TLS through ServerTls, or start a flood. Every blocking poll also watches a pipe
 * that the destructor writes to. Counters and recorded commands are shared with the test thread
 * under m_mutex.
 */
#include "peers/ScriptedTcpPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/ssl.h>

namespace {

// The pause between the pieces of one answer, so they tend to arrive in separate reads.
constexpr auto kPieceGap = std::chrono::milliseconds(40);

// The server side of one connection's TLS, once it is made.
class ServerTls {
 public:
  // Shuts the session down before freeing it; the context is freed last because the session was
  // made from it.
  ~ServerTls() {
    if (m_ssl) {
      SSL_shutdown(m_ssl);
      SSL_free(m_ssl);
    }
    if (m_ctx) SSL_CTX_free(m_ctx);
  }
  // Loads the certificate chain and key from the PEM files named in certificate, then runs the
  // handshake on the socket. Any failure returns false.
  bool Accept(int fd, const ScriptedTcpPeer::Certificate& certificate) {
    m_ctx = SSL_CTX_new(TLS_server_method());
    if (!m_ctx || SSL_CTX_use_certificate_chain_file(m_ctx, certificate.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_ctx, certificate.keyFile.c_str(), SSL_FILETYPE_PEM) != 1)
      return false;
    m_ssl = SSL_new(m_ctx);
    SSL_set_fd(m_ssl, fd);
    // A client that never shakes hands must not hold the peer.
    const timeval limit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (SSL_accept(m_ssl) == 1) return true;
    // A failed handshake frees the session, so On() stays false and Pending() never touches it.
    SSL_free(m_ssl);
    m_ssl = nullptr;
    return false;
  }
  bool On() const { return m_ssl != nullptr; }
  bool Pending() const { return m_ssl && SSL_pending(m_ssl) > 0; }
  void Send(const std::string& piece) { SSL_write(m_ssl, piece.data(), static_cast<int>(piece.size())); }
  ssize_t Receive(char* buffer, int capacity) {
    const int got = SSL_read(m_ssl, buffer, capacity);
    // Errors and closes both read as 0, which ends Serve's loop.
    return got > 0 ? got : 0;
  }

 private:
  SSL_CTX* m_ctx = nullptr;
  SSL* m_ssl = nullptr;
};

}  // namespace

ScriptedTcpPeer::ScriptedTcpPeer(Script script, Certificate certificate)
    : m_script(std::move(script)), m_certificate(std::move(certificate)) {
  m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(m_listener, 4);
  ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
  // The port was 0 at bind, so the system chose it; getsockname reads it back.
  m_port = ntohs(address.sin_port);
  ::pipe(m_wake);
  // The thread starts after the pipe exists, since Run polls m_wake[0].
  m_thread = std::thread([this] { Run(); });
}

// One byte in the pipe wakes every poll on m_wake[0]. Nothing reads it back, so Run, Serve and
// FloodUntilGone all see it and return, and join can finish.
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

int ScriptedTcpPeer::Handshakes() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_handshakes;
}

int ScriptedTcpPeer::Connections() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_connections;
}

int ScriptedTcpPeer::FloodsCutShort() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_floodsCutShort;
}

void ScriptedTcpPeer::Run() {
  for (;;) {
    pollfd entries[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    // With no timeout, the thread waits until a client or the wake byte arrives.
    if (::poll(entries, 2, -1) < 0) continue;
    // The wake byte is checked before accept, so a client still waiting at destruction is never
    // accepted.
    if (entries[1].revents) return;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      ++m_connections;
    }
    // Serve runs on this thread, so a second connection waits in the backlog until the first is
    // closed.
    Serve(fd);
    ::close(fd);
  }
}

bool ScriptedTcpPeer::FloodUntilGone(int fd, const std::string& text) {
  // The flood stops after kFloodForSeconds even if the client keeps reading.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kFloodForSeconds);
  std::string chunk;
  while (chunk.size() < 64 * 1024) chunk += text;
  std::size_t at = 0;
  // A deep queue keeps the client's side full: each read it makes pulls more
  // across without waiting for this thread to be scheduled.
  const int queue = 8 << 20;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &queue, sizeof queue);
  // Counts a flood the client ended and returns false, so the caller closes the connection.
  const auto gone = [this] {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_floodsCutShort;
    return false;
  };
  while (std::chrono::steady_clock::now() < end) {
    pollfd entries[2] = {{fd, POLLOUT, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(entries, 2, 100) < 0) continue;
    // Destruction ends the flood without counting it as cut short.
    if (entries[1].revents) return false;
    if (entries[0].revents & (POLLERR | POLLHUP)) return gone();
    if (!(entries[0].revents & POLLOUT)) continue;
    // MSG_DONTWAIT keeps a full queue from blocking past the deadline or the wake byte; EAGAIN
    // just tries again.
    const ssize_t sent = ::send(fd, chunk.data() + at, chunk.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0 && errno != EAGAIN) return gone();
    // Whole copies of the text, however the sends cut them.
    if (sent > 0) at = (at + static_cast<std::size_t>(sent)) % chunk.size();
  }
  // Time ran out with the client still reading; the caller goes on with the next piece.
  return true;
}

void ScriptedTcpPeer::Serve(int fd) {
  // TLS state belongs to this connection and is torn down when Serve returns, before Run closes
  // fd.
  ServerTls tls;
  std::string pending;
  // False when the connection is to be closed.
  auto answer = [&](const std::string& command) {
    bool first = true;
    for (const std::string& piece : m_script(command)) {
      // Apart from the one before, not after the last: a long dialogue of
      // one-piece replies runs at the client's pace.
      if (!first) std::this_thread::sleep_for(kPieceGap);
      first = false;
      if (piece == kClose) return false;
      if (piece == kStartTls) {
        // A failed handshake ends the connection.
        if (!tls.Accept(fd, m_certificate)) return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_handshakes;
        // What the client sent in the clear before the handshake is gone.
        pending.clear();
        continue;
      }
      // rfind at 0 tests for the prefix; the rest of the piece is the flood text.
      if (piece.rfind(kFloodPrefix, 0) == 0) {
        if (!FloodUntilGone(fd, piece.substr(std::string(kFloodPrefix).size()))) return false;
        continue;
      }
      // After kStartTls, every later piece goes through TLS.
      if (tls.On()) {
        tls.Send(piece);
      } else if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) {
        // The client is gone: the rest of a long answer would go nowhere.
        return false;
      }
    }
    return true;
  };
  // The empty command asks the script for the greeting; it is not recorded.
  if (!answer("")) return;
  char buffer[512];
  for (;;) {
    // Data already decrypted inside the TLS session would not wake poll, so it is read first
    // without waiting.
    if (!tls.Pending()) {
      pollfd entries[2] = {{fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
      if (::poll(entries, 2, -1) < 0) continue;
      if (entries[1].revents) return;
    }
    const ssize_t got = tls.On() ? tls.Receive(buffer, sizeof buffer) : ::recv(fd, buffer, sizeof buffer, 0);
    // A TLS error or close (0) or a recv error ends the connection.
    if (got <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t lf;
    // One read may hold several lines. Each is recorded and answered in turn, and a partial line
    // waits in pending for the next read.
    while ((lf = pending.find('\n')) != std::string::npos) {
      std::string command = pending.substr(0, lf);
      pending.erase(0, lf + 1);
      // CR LF and bare LF both end a line; only one trailing CR is removed.
      if (!command.empty() && command.back() == '\r') command.pop_back();
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_commands.push_back(command);
      }
      // A kStartTls inside answer clears pending, so this loop stops even if the clear text held
      // more lines.
      if (!answer(command)) return;
    }
  }
}
