// A server that floods: from its first request on it sends one datagram,
// over and over as fast as it can, to whoever sent to it last, for a given
// time (then it is silent). FloodFamilies gives each query family's bad
// datagram: one that the family's parser refuses, so that a query under the
// flood ends at its time-out.
#pragma once

#include "peers/ScriptedUdpPeer.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

class UdpFlood {
 public:
  UdpFlood(std::string datagram, std::chrono::milliseconds length);
  UdpFlood(const UdpFlood&) = delete;
  UdpFlood& operator=(const UdpFlood&) = delete;
  ~UdpFlood();

  std::uint16_t Port() const { return m_peer.Port(); }
  // Datagrams sent so far.
  long long Sent() const { return m_sent; }
  // True once the flood has begun and its time has passed.
  bool Over() const { return m_over; }

 private:
  void Flood(std::chrono::milliseconds length);

  std::string m_datagram;
  ScriptedUdpPeer m_peer;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_over{false};
  std::atomic<long long> m_sent{0};
  std::thread m_thread;
};

struct FloodFamily {
  const char* family;
  // A plug-in of the family (a file of build/bin/plugins) and its handle.
  const char* plugin;
  const char* guid;
  std::string datagram;
};
const std::vector<FloodFamily>& FloodFamilies();
