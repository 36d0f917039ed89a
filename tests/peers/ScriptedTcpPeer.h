// A scripted line-based TCP server on 127.0.0.1 (a POP3 server that
// misbehaves): for each connection the script gives the greeting (command
// ""), then the answer to each command line. An answer is a list of pieces,
// sent apart with a pause so that they arrive in separate reads; the piece
// kClose closes the connection. Commands are recorded (CR LF removed).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptedTcpPeer {
 public:
  static constexpr const char* kClose = "\x01close";
  using Script = std::function<std::vector<std::string>(const std::string& command)>;

  explicit ScriptedTcpPeer(Script script);
  ~ScriptedTcpPeer();
  ScriptedTcpPeer(const ScriptedTcpPeer&) = delete;
  ScriptedTcpPeer& operator=(const ScriptedTcpPeer&) = delete;

  std::uint16_t Port() const { return m_port; }
  std::vector<std::string> Commands() const;

 private:
  void Run();
  void Serve(int fd);

  Script m_script;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  std::uint16_t m_port = 0;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_commands;
  std::thread m_thread;
};
