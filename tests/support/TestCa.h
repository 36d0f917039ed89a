// A certificate authority of the tests' own, made at test time with the
// openssl command: the CA's certificate (ca.pem) and a server certificate it
// signed for 127.0.0.1 (server.pem, server.key); and a second, self-signed
// server certificate that no CA vouches for (rogue.pem, rogue.key).
#pragma once

#include "support/TempDir.h"

#include <string>

class TestCa {
 public:
  TestCa();
  bool Ok() const { return m_ok; }
  std::string CaFile() const { return (m_dir / "ca.pem").string(); }
  std::string CertFile() const { return (m_dir / "server.pem").string(); }
  std::string KeyFile() const { return (m_dir / "server.key").string(); }
  std::string RogueCertFile() const { return (m_dir / "rogue.pem").string(); }
  std::string RogueKeyFile() const { return (m_dir / "rogue.key").string(); }
  std::string Error() const { return m_error; }

 private:
  TempDir m_dir{"rvca"};
  bool m_ok = false;
  std::string m_error;
};
