// The real FTP server of python3-pyftpdlib on 127.0.0.1 and a free port,
// with one user whose home is a fresh folder; stopped with the object.
// Tests skip, saying so, when the module is missing (RV_REQUIRE_PEER).
#pragma once

#include "support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <string>

class FtpServer {
 public:
  FtpServer(const std::string& user, const std::string& password);
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // Empty when the server's module is installed, else what is missing.
  static std::string Missing();
  // Empty when it runs, else why it does not.
  const std::string& Problem() const { return m_problem; }
  std::uint16_t Port() const { return m_port; }
  // The user's home folder: what was uploaded is found below it.
  const std::filesystem::path& Home() const { return m_home.Path(); }

  static const char* Python() { return "/usr/bin/python3"; }

 private:
  TempDir m_home{"rvftphome"};
  TempDir m_run{"rvftprun"};
  int m_pid = -1;
  std::uint16_t m_port = 0;
  std::string m_problem;
};
