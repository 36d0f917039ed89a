// A TCP client connection with a time-out on every step that can be upgraded
// to TLS in the middle of a dialogue (SMTP's STARTTLS, POP3's STLS). The
// program's mail sender and the plug-ins link it through RVServices.
//
// The peer's certificate must chain to the system's trust store or to the
// extra CA file the caller names (PEM, for a private CA), and must name the
// host the caller connected to (a DNS name, or an IPv4 literal as an IP
// address entry). TLS 1.2 is the least version accepted.
//
// Every wait is bounded: connect, each send and each receive take a time-out
// in milliseconds. An abort flag, when given, ends any wait within 100 ms
// (shutdown). One object belongs to one thread at a time.
#pragma once

#include "RVServices/RVExport.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

class RVSERVICES_API QFSecureSocket {
 public:
  enum class Status {
    Ok,
    TimedOut,
    Closed,   // the peer closed the connection
    Aborted,  // the abort flag was set
    Failed,   // a socket or TLS error (LastError says which)
  };

  QFSecureSocket();
  ~QFSecureSocket();
  QFSecureSocket(const QFSecureSocket&) = delete;
  QFSecureSocket& operator=(const QFSecureSocket&) = delete;

  // A non-blocking TCP socket bound to any local address, port 0.
  bool Open();
  // address: IPv4, network byte order.
  Status Connect(unsigned long address, unsigned short port, int timeoutMs);
  // The local address of the connected socket, dotted ("127.0.0.1"); empty
  // when it cannot be read.
  std::string LocalAddress() const;

  // All of data, or a failure.
  Status Send(std::string_view data, int timeoutMs);
  // Waits up to timeoutMs for data and gives what arrived (at least one
  // byte) in `received`.
  Status Receive(char* buffer, std::size_t capacity, std::size_t& received, int timeoutMs);

  // The TLS handshake as a client over the connected socket. host: the name
  // or IPv4 literal the certificate must carry; extraCaFile: a PEM file of
  // further trusted CAs, or empty. On failure `error` says why (the
  // certificate check's reason when that failed).
  Status StartTls(const std::string& host, const std::string& extraCaFile, int timeoutMs, std::string& error);
  bool IsSecure() const { return m_ssl != nullptr; }

  // Ends TLS (one close notice, not waited for) and closes the socket; false
  // when closing the socket failed.
  bool Close();

  void SetAbortFlag(const std::atomic<bool>* abort) { m_abort = abort; }
  // The Winsock code (or 0) of the last failure.
  int LastError() const { return m_lastError; }

 private:
  // Waits for the events within the time-out, in slices so the abort flag
  // is seen.
  Status Wait(short events, int timeoutMs);
  // The same up to a point in time; TimedOut once it has passed.
  Status WaitUntil(short events, std::chrono::steady_clock::time_point deadline);
  Status FailFromErrno();

  int m_fd = -1;
  void* m_ctx = nullptr;  // SSL_CTX
  void* m_ssl = nullptr;  // SSL
  const std::atomic<bool>* m_abort = nullptr;
  int m_lastError = 0;
};
