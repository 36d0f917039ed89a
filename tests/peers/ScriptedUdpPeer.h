// A scripted UDP responder on 127.0.0.1, on a free port: each datagram that
// arrives is a request, and the script gives the datagrams to send back (in
// the order given: any order, duplicates, malformed ones, or none). The test
// may also send to the client at any time (floods). Stops with the object.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// A socket of `type` (SOCK_DGRAM, SOCK_STREAM) bound to 127.0.0.1 on a port
// the system chooses; throws when it cannot be had.
int BindLoopback(int type, std::uint16_t& port);

class ScriptedUdpPeer {
 public:
  // The answer to request number `index` (from 0) with these bytes.
  using Script = std::function<std::vector<std::string>(int index, const std::string& request)>;

  explicit ScriptedUdpPeer(Script script);
  ScriptedUdpPeer(const ScriptedUdpPeer&) = delete;
  ScriptedUdpPeer& operator=(const ScriptedUdpPeer&) = delete;
  ~ScriptedUdpPeer();

  // The n-th request gets answers[n]; later ones get nothing.
  static Script Answers(std::vector<std::vector<std::string>> answers);
  // Every request gets the same datagrams.
  static Script Always(std::vector<std::string> datagrams);
  static Script Silent();
  // A UDP port on 127.0.0.1 that nothing listens on (bound a moment, freed).
  static std::uint16_t UnusedPort();

  std::uint16_t Port() const { return m_port; }
  std::vector<std::string> Requests() const;
  int RequestCount() const;
  // True once `count` requests have come and their scripted datagrams have
  // all been sent (so what the test sends next reaches the client after
  // them); false after `limit`.
  bool WaitForRequests(int count, std::chrono::milliseconds limit) const;
  // Every request sent to the peer before the call, once the peer has read
  // them all (a datagram of its own to itself marks the point, and is
  // neither a request nor answered); empty after `limit`.
  std::vector<std::string> RequestsSoFar(std::chrono::milliseconds limit);
  // Sends to the sender of the last request; false before the first one.
  bool SendToClient(std::string_view datagram);
  // The port the last request came from (0 before the first one).
  std::uint16_t ClientPort() const;

 private:
  void Serve();

  Script m_script;
  int m_fd = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  mutable std::mutex m_lock;
  mutable std::condition_variable m_arrived;
  std::vector<std::string> m_requests;
  // Requests whose scripted datagrams have all been sent.
  int m_answered = 0;
  int m_marksSent = 0;
  int m_marksRead = 0;
  bool m_haveClient = false;
  std::uint32_t m_clientAddress = 0;
  std::uint16_t m_clientPort = 0;
  std::thread m_thread;
};
