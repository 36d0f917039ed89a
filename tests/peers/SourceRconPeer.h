// A scripted Source remote-console server on 127.0.0.1, on a free port: it
// accepts connections one after the other, cuts the bytes of each into
// packets by their size field, and answers each packet with the writes the
// script gives (each write sent on its own, with a pause between, so a
// packet can be split over writes or several packets put into one), then
// closes the connection if asked. Stops with the object.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SourceRconPeer {
 public:
  struct Packet {
    std::int32_t id = 0;
    std::int32_t type = 0;
    std::string body;
    std::string bytes;  // the whole packet as received
  };
  struct Reply {
    std::vector<std::string> writes;
    bool close = false;
  };
  // The answer to packet number `index` (from 0, over all connections).
  using Script = std::function<Reply(int index, const Packet& request)>;

  explicit SourceRconPeer(Script script);
  SourceRconPeer(const SourceRconPeer&) = delete;
  SourceRconPeer& operator=(const SourceRconPeer&) = delete;
  ~SourceRconPeer();

  // size, id, type, body, two NULs (little-endian).
  static std::string Make(std::int32_t id, std::int32_t type, const std::string& body);
  // A server that takes `password`: the empty response and the auth answer
  // (id -1 for a wrong password) in `authWrites` writes (1: one write, 2:
  // one each; 0: the auth answer alone, no empty response), then the command's reply bodies as packets of type 0.
  static Script Server(const std::string& password, std::vector<std::string> replyBodies, int authWrites = 1);
  // A TCP port on 127.0.0.1 that nothing listens on (bound a moment, freed).
  static std::uint16_t UnusedPort();

  std::uint16_t Port() const { return m_port; }
  std::vector<Packet> Requests() const;
  int Connections() const { return m_connections; }
  bool WaitForRequests(int count, std::chrono::milliseconds limit) const;

 private:
  void Serve();
  void Talk(int fd);

  Script m_script;
  int m_listen = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  mutable std::mutex m_lock;
  mutable std::condition_variable m_arrived;
  std::vector<Packet> m_requests;
  std::thread m_thread;
};
