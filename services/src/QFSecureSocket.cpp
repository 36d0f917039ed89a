/*
 * Holds one nonblocking IPv4 TCP socket that can be turned in place into a TLS client connection
 * with OpenSSL. Open creates and binds the socket, Connect finishes the nonblocking connect,
 * StartTls runs the checked handshake, and Send and Receive then go through SSL when m_ssl is set
 * and straight to the socket otherwise. Every wait runs through Wait, which polls in short slices
 * so a raised abort flag is noticed, and socket-level failures leave a Winsock-style code in
 * m_lastError. Close releases the SSL object, the context and the socket in that order, and Open
 * and the destructor both call it.
 */
#include "RVServices/QFSecureSocket.h"

#include "win/shutdown.h"
#include "win/winsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <csignal>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSliceMs = 100;

// The SSL objects are held as untyped pointers and cast back only here.
SSL* Ssl(void* p) { return static_cast<SSL*>(p); }
SSL_CTX* Ctx(void* p) { return static_cast<SSL_CTX*>(p); }

// Decides whether the certificate is checked against an IP address or a host name.
bool IsIpv4Literal(const std::string& host) {
  in_addr unused{};
  return inet_pton(AF_INET, host.c_str(), &unused) == 1;
}

// Takes the oldest queued error and discards the rest; an empty queue gives a generic text.
std::string OpenSslReason() {
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "the connection failed during the handshake";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// OpenSSL writes with write(), which raises SIGPIPE on a connection the peer
// reset. The signal is blocked for the call and a pending one taken away, on
// this thread only.
class SigPipeGuard {
 public:
  SigPipeGuard() {
    sigemptyset(&m_pipe);
    sigaddset(&m_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old);
  }
  // A SIGPIPE raised while blocked would be delivered the moment the old mask returns, so it is
  // consumed with a zero-timeout wait first.
  ~SigPipeGuard() {
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) {
      const timespec none{0, 0};
      sigtimedwait(&m_pipe, nullptr, &none);
    }
    pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
  }
  SigPipeGuard(const SigPipeGuard&) = delete;
  SigPipeGuard& operator=(const SigPipeGuard&) = delete;

 private:
  sigset_t m_pipe;
  sigset_t m_old;
};

}  // namespace

QFSecureSocket::QFSecureSocket() = default;

QFSecureSocket::~QFSecureSocket() { Close(); }

// Reads errno at once, so it must run before any other call can change it.
QFSecureSocket::Status QFSecureSocket::FailFromErrno() {
  m_lastError = win::WSAErrorFromErrno(errno);
  return Status::Failed;
}

// Any previous socket is closed first. Binding to INADDR_ANY with port 0 lets the system pick the
// local address and port; the socket is closed again if binding fails.
bool QFSecureSocket::Open() {
  Close();
  m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
  if (m_fd < 0) {
    FailFromErrno();
    return false;
  }
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
    FailFromErrno();
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  return true;
}

// Polls in slices of at most kSliceMs, checking the abort flag before each: 250 ms becomes waits
// of up to 100, 100 and 50 ms. A timeout of zero or less makes one immediate check. EINTR is
// retried and ECANCELED from win::poll counts as aborted; an abort seen through the flag leaves
// m_lastError unchanged.
QFSecureSocket::Status QFSecureSocket::Wait(short events, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
  for (;;) {
    if (m_abort && m_abort->load()) return Status::Aborted;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 && timeoutMs > 0) {
      m_lastError = win::WSAETIMEDOUT;
      return Status::TimedOut;
    }
    pollfd entry{m_fd, events, 0};
    const int ready =
        win::poll(&entry, 1, static_cast<int>(std::min<long long>(std::max<long long>(left, 0), kSliceMs)));
    if (ready > 0) return Status::Ok;
    if (ready < 0 && errno == ECANCELED) {
      m_lastError = win::WSAEINTR;
      return Status::Aborted;
    }
    if (ready < 0 && errno != EINTR) return FailFromErrno();
    if (timeoutMs <= 0) {
      m_lastError = win::WSAETIMEDOUT;
      return Status::TimedOut;
    }
  }
}

// Lets Send, Receive and StartTls spend one deadline across many waits; a deadline already past
// gives TimedOut without polling.
QFSecureSocket::Status QFSecureSocket::WaitUntil(short events, std::chrono::steady_clock::time_point deadline) {
  const long long left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) {
    m_lastError = win::WSAETIMEDOUT;
    return Status::TimedOut;
  }
  return Wait(events, static_cast<int>(left));
}

// address is in network byte order, as getServerFromString yields it, and port in host order. A
// connect still in progress is finished by waiting for writability and reading SO_ERROR.
QFSecureSocket::Status QFSecureSocket::Connect(unsigned long address, unsigned short port, int timeoutMs) {
  if (m_fd < 0 && !Open()) return Status::Failed;
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = static_cast<in_addr_t>(address);
  peer.sin_port = htons(port);
  if (::connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer) == 0) return Status::Ok;
  if (errno != EINPROGRESS) return FailFromErrno();
  Status waited = Wait(POLLOUT, timeoutMs);
  if (waited != Status::Ok) return waited;
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return FailFromErrno();
  if (error != 0) {
    m_lastError = win::WSAErrorFromErrno(error);
    return Status::Failed;
  }
  return Status::Ok;
}

// Empty when no socket is open or it is not bound to IPv4.
std::string QFSecureSocket::LocalAddress() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (m_fd < 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return {};
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &local.sin_addr, text, sizeof text) ? text : std::string();
}

// Loops until every byte is written, with one deadline for the whole call. An SSL_write may need
// to read first, so the wait follows what OpenSSL asks for; any other TLS error is reported as
// WSAECONNRESET. The plain path uses MSG_NOSIGNAL, so it needs no signal guard.
QFSecureSocket::Status QFSecureSocket::Send(std::string_view data, int timeoutMs) {
  if (m_fd < 0) return Status::Failed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!data.empty()) {
    if (m_ssl) {
      ERR_clear_error();
      SigPipeGuard guard;
      const int n = SSL_write(Ssl(m_ssl), data.data(), static_cast<int>(data.size()));
      if (n > 0) {
        data.remove_prefix(static_cast<std::size_t>(n));
        continue;
      }
      const int reason = SSL_get_error(Ssl(m_ssl), n);
      if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
        m_lastError = win::WSAECONNRESET;
        return Status::Failed;
      }
      const short events = reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
      if (Status waited = WaitUntil(events, deadline); waited != Status::Ok) return waited;
      continue;
    }
    const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return FailFromErrno();
    if (Status waited = WaitUntil(POLLOUT, deadline); waited != Status::Ok) return waited;
  }
  return Status::Ok;
}

// Returns after the first chunk, not when capacity is full; Closed means an orderly end of stream.
// A zero capacity fails at once.
QFSecureSocket::Status QFSecureSocket::Receive(char* buffer, std::size_t capacity, std::size_t& received,
                                               int timeoutMs) {
  received = 0;
  if (m_fd < 0 || capacity == 0) return Status::Failed;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (m_ssl) {
      ERR_clear_error();
      // SSL_read takes an int, so at most 1 << 20 bytes are asked for per call.
      const int n = SSL_read(Ssl(m_ssl), buffer, static_cast<int>(std::min<std::size_t>(capacity, 1 << 20)));
      if (n > 0) {
        received = static_cast<std::size_t>(n);
        return Status::Ok;
      }
      const int reason = SSL_get_error(Ssl(m_ssl), n);
      if (reason == SSL_ERROR_ZERO_RETURN) return Status::Closed;
      if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE) {
        // A peer that drops the connection without a close notice.
        if (reason == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return Status::Closed;
        m_lastError = win::WSAECONNRESET;
        return Status::Failed;
      }
      const short events = reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
      if (Status waited = WaitUntil(events, deadline); waited != Status::Ok) return waited;
      continue;
    }
    const ssize_t n = ::recv(m_fd, buffer, capacity, 0);
    if (n > 0) {
      received = static_cast<std::size_t>(n);
      return Status::Ok;
    }
    if (n == 0) return Status::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return FailFromErrno();
    if (Status waited = WaitUntil(POLLIN, deadline); waited != Status::Ok) return waited;
  }
}

// Needs an open socket without TLS. Peers must offer TLS 1.2 or later and a certificate that
// verifies against the default paths plus extraCaFile, if given, and matches host: an IPv4 literal
// is checked as an IP address, a name is sent for SNI and checked as a host name.
QFSecureSocket::Status QFSecureSocket::StartTls(const std::string& host, const std::string& extraCaFile,
                                                int timeoutMs, std::string& error) {
  if (m_fd < 0 || m_ssl) {
    error = "the connection is not open for TLS";
    return Status::Failed;
  }
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) {
    error = OpenSslReason();
    return Status::Failed;
  }
  // The context is kept in m_ctx at once so Close frees it whatever fails later.
  m_ctx = ctx;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_default_verify_paths(ctx);
  if (!extraCaFile.empty() && SSL_CTX_load_verify_locations(ctx, extraCaFile.c_str(), nullptr) != 1) {
    error = "the CA file \"" + extraCaFile + "\" could not be read";
    ERR_clear_error();
    return Status::Failed;
  }
  SSL* ssl = SSL_new(ctx);
  if (!ssl) {
    error = OpenSslReason();
    return Status::Failed;
  }
  m_ssl = ssl;
  SSL_set_fd(ssl, m_fd);
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  bool named = IsIpv4Literal(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1
                                   : (SSL_set_tlsext_host_name(ssl, host.c_str()) == 1 &&
                                      X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size()) == 1);
  if (!named) {
    error = "the server name \"" + host + "\" cannot be checked";
    SSL_free(ssl);
    m_ssl = nullptr;
    return Status::Failed;
  }
  // The handshake shares one deadline across all its waits.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    ERR_clear_error();
    SigPipeGuard guard;
    const int n = SSL_connect(ssl);
    if (n == 1) return Status::Ok;
    const int reason = SSL_get_error(ssl, n);
    Status outcome = Status::Failed;
    if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE) {
      outcome = WaitUntil(reason == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline);
      if (outcome == Status::Ok) continue;
      error = outcome == Status::TimedOut ? "no answer to the TLS handshake" : "the TLS handshake was stopped";
    } else {
      // A failed certificate check explains itself better than the OpenSSL error queue.
      const long verify = SSL_get_verify_result(ssl);
      error = verify != X509_V_OK ? std::string("certificate check failed: ") + X509_verify_cert_error_string(verify)
                                  : OpenSslReason();
    }
    // On any failure the SSL object is freed and m_ssl cleared, leaving the plain connection open.
    SSL_free(ssl);
    m_ssl = nullptr;
    return outcome == Status::Ok ? Status::Failed : outcome;
  }
}

// SSL_shutdown is called once on the nonblocking socket, so the peer's answer is not awaited.
// Returns true when no socket was open.
bool QFSecureSocket::Close() {
  if (m_ssl) {
    SigPipeGuard guard;
    SSL_shutdown(Ssl(m_ssl));
    SSL_free(Ssl(m_ssl));
    m_ssl = nullptr;
  }
  if (m_ctx) {
    SSL_CTX_free(Ctx(m_ctx));
    m_ctx = nullptr;
  }
  ERR_clear_error();
  if (m_fd < 0) return true;
  const bool closed = ::close(m_fd) == 0;
  m_fd = -1;
  return closed;
}
