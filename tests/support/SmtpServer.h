// The real SMTP server of the mail tests: aiosmtpd (python3-aiosmtpd under
// /usr/bin/python3) on 127.0.0.1 and a free port, with AUTH PLAIN and LOGIN
// for one user and, given a certificate, STARTTLS. Every message it accepts
// is kept with what its session showed (X-Helo, X-Mail-From, X-Rcpt-To,
// X-Auth, X-Tls lines in front). Stopped (the process this object started,
// by its id) when the object goes.
#pragma once

#include "support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class SmtpServer {
 public:
  struct Options {
    std::string user = "rvuser";
    std::string password = "rvsecret";
    std::vector<std::string> excludeMechanisms;  // "LOGIN", "PLAIN"
    std::string certFile;                        // with keyFile: STARTTLS offered
    std::string keyFile;
  };

  // Empty when aiosmtpd can run here, else what is missing (for a skip).
  static std::string Missing();

  SmtpServer() : SmtpServer(Options{}) {}
  explicit SmtpServer(const Options& options);
  SmtpServer(const SmtpServer&) = delete;
  SmtpServer& operator=(const SmtpServer&) = delete;
  ~SmtpServer();

  bool Started() const { return m_port != 0; }
  std::uint16_t Port() const { return m_port; }
  // The messages accepted so far, oldest first, as stored.
  std::vector<std::string> Messages() const;
  // True once `count` messages are there; false after `limit`.
  bool WaitForMessages(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  TempDir m_folder{"rvsmtp"};
  pid_t m_pid = -1;
  int m_input = -1;
  std::uint16_t m_port = 0;
};

// The value of one "Name: value" header line of a stored message.
std::string HeaderOf(const std::string& message, const std::string& name);
// The text after the blank line that ends the headers.
std::string BodyOf(const std::string& message);
