// A fake game server on 127.0.0.1 for the fixture plug-ins' status query:
// answers every datagram "status" with a fixed text (see
// tests/fixtures/plugins/recorder/UdpStatusQuery.h), until destroyed.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class UdpStatusResponder {
 public:
  explicit UdpStatusResponder(std::string reply);
  ~UdpStatusResponder();
  UdpStatusResponder(const UdpStatusResponder&) = delete;
  UdpStatusResponder& operator=(const UdpStatusResponder&) = delete;

  int Port() const { return m_port; }
  int Queries() const { return m_queries; }

  // A port on 127.0.0.1 where nothing listens (bound, then closed again).
  static int UnusedPort();

 private:
  void Serve();

  std::string m_reply;
  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_queries{0};
  std::thread m_thread;
};
