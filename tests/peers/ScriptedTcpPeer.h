// A scripted line-based TCP server on 127.0.0.1 (a POP3 server that
// misbehaves): for each connection the script gives the greeting (command
// ""), then the answer to each command line. An answer is a list of pieces,
// sent apart with a pause so that they arrive in separate reads; the piece
// kClose closes the connection. Commands are recorded (CR LF removed).
// The piece kStartTls makes the connection TLS as a server (POP3's STLS)
// with the certificate and key given at construction; a handshake that fails
// closes the connection, and Handshakes() counts those that succeeded.
// A piece made by Flood(text) sends the text again and again, as fast as the
// client reads, until the client is gone (at most kFloodForSeconds): a server that
// never stops answering.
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
  static constexpr const char* kStartTls = "\x01starttls";
  static constexpr int kFloodForSeconds = 20;
  static std::string Flood(const std::string& text) { return kFloodPrefix + text; }
  using Script = std::function<std::vector<std::string>(const std::string& command)>;
  struct Certificate {
    std::string certFile;
    std::string keyFile;
  };

  explicit ScriptedTcpPeer(Script script, Certificate certificate = {});
  ~ScriptedTcpPeer();
  ScriptedTcpPeer(const ScriptedTcpPeer&) = delete;
  ScriptedTcpPeer& operator=(const ScriptedTcpPeer&) = delete;

  std::uint16_t Port() const { return m_port; }
  std::vector<std::string> Commands() const;
  int Handshakes() const;
  // Connections taken so far.
  int Connections() const;
  // Floods that ended because the client went away, not because their time
  // ran out: a client that hung up while the server still sent.
  int FloodsCutShort() const;

 private:
  static constexpr const char* kFloodPrefix = "\x01flood:";

  void Run();
  void Serve(int fd);
  // False when the client is gone.
  bool FloodUntilGone(int fd, const std::string& text);

  Script m_script;
  Certificate m_certificate;
  int m_handshakes = 0;
  int m_connections = 0;
  int m_floodsCutShort = 0;
  int m_listener = -1;
  int m_wake[2] = {-1, -1};
  std::uint16_t m_port = 0;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_commands;
  std::thread m_thread;
};
