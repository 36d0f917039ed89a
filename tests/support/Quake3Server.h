// The real Quake 3 engine server of openarena-server, run for a test on
// 127.0.0.1 on a free UDP port, with its own home folder and no master
// servers; stopped (the process this object started, by its id) when the
// object goes. It answers after a start-up of several seconds.
#pragma once

#include "support/TempDir.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class Quake3Server {
 public:
  struct Options {
    std::string hostName = "Ravensight Test";
    std::string rconPassword = "rvtest-rcon";
    std::string map = "oa_dm1";
    // Bots added once the map has loaded (skill 1), so that it has players.
    std::vector<std::string> bots;
  };

  static constexpr const char* kProgram = "/usr/lib/ioquake3/ioq3ded";
  static constexpr const char* kGameFolder = "/usr/lib/openarena-server";

  // Empty when the server can run here, else what is missing (for a skip).
  static std::string Missing();

  explicit Quake3Server(const Options& options);
  Quake3Server(const Quake3Server&) = delete;
  Quake3Server& operator=(const Quake3Server&) = delete;
  ~Quake3Server();

  bool Started() const { return m_pid > 0; }
  // Polls with status requests until the server answers; false when it has
  // not answered within `limit` or has exited.
  bool WaitUntilAnswering(std::chrono::seconds limit);
  std::uint16_t Port() const { return m_port; }
  const Options& GetOptions() const { return m_options; }
  // The end of the server's console output, for failure messages.
  std::string LogTail(std::size_t bytes = 2000) const;

 private:
  void Stop();

  Options m_options;
  TempDir m_home{"rvq3home"};
  std::uint16_t m_port = 0;
  pid_t m_pid = -1;
};
