/*
 * Floods a client with one datagram from a background thread. The constructor creates a silent
 * ScriptedUdpPeer and starts Flood. Flood waits until the peer has received a request, then calls
 * SendToClient in bursts of 64 until the time is up or the object is destroyed. FloodFamilies
 * pairs each query family with a short reply prefix followed by fixed noise.
 */
#include "peers/UdpFlood.h"

namespace {

// Twenty bytes of noise, the same in every run.
std::string Noise() {
  std::string noise;
  // A fixed seed and a linear congruential step give the same 20 bytes in every run. Bits 16 to 23
  // of each state are kept.
  unsigned state = 0x2545F491u;
  for (int i = 0; i < 20; ++i) {
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>((state >> 16) & 0xFF);
  }
  return noise;
}

// Each family's datagram is its prefix followed by the 20 noise bytes.
std::string Bytes(const char* text, std::size_t size) { return std::string(text, size) + Noise(); }

}  // namespace

// m_thread is declared last, so m_datagram, m_peer and the atomics already exist when Flood
// starts.
UdpFlood::UdpFlood(std::string datagram, std::chrono::milliseconds length)
    : m_datagram(std::move(datagram)), m_peer(ScriptedUdpPeer::Silent()),
      m_thread([this, length] { Flood(length); }) {}

UdpFlood::~UdpFlood() {
  m_stop = true;
  m_thread.join();
}

void UdpFlood::Flood(std::chrono::milliseconds length) {
  // Polls in 50 ms steps for the first request, so the flood's length counts from when a client
  // has spoken. Destruction ends this wait.
  while (!m_stop && !m_peer.WaitForRequests(1, std::chrono::milliseconds(50))) {
  }
  // end is fixed once, so length is wall-clock time after the first request, however many sends
  // succeed.
  const auto end = std::chrono::steady_clock::now() + length;
  while (!m_stop && std::chrono::steady_clock::now() < end) {
    // Sent as fast as the system takes them; what the client cannot keep is dropped there.
    for (int i = 0; i < 64; ++i)
      if (m_peer.SendToClient(m_datagram)) ++m_sent;
  }
  // Stays false if destruction cut the wait or the flood short, so Over means the full length ran.
  m_over = !m_stop;
}

// The function-local static builds the table on the first call and returns the same vector every
// time after.
const std::vector<FloodFamily>& FloodFamilies() {
  // Each a reply of the family cut or bent where its parser looks first.
  static const std::vector<FloodFamily> families = {
      {"NetQuake (length field lies)", "Quake.rvplugin", "294EEAE2-FE0F-11d5-9615-0040333C2E7E",
       Bytes("\x80\x00\x00\x09\x83", 5)},
      {"Quake 3", "Kyanite.rvplugin", "f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca",
       Bytes("\xFF\xFF\xFF\xFFstatusRespons", 18)},
      {"Quake 2", "Galena.rvplugin", "4618c761-1780-43c5-88e6-48d9e98aab6a",
       Bytes("\xFF\xFF\xFF\xFFprin", 8)},
      {"QuakeWorld", "Nephrite.rvplugin", "5a8a33fb-26d8-4f79-b3bf-42e493305553",
       Bytes("\xFF\xFF\xFF\xFFm", 5)},
      {"Half-Life (split pieces)", "Dolomite.rvplugin", "FD22E22B-C638-484f-98CA-F62BD207A313",
       Bytes("\xFE\xFF\xFF\xFF", 4)},
      {"Source", "Agate.rvplugin", "DC9E0B65-5596-4bc8-97FF-07115104EEA2",
       Bytes("\xFF\xFF\xFF\xFFI", 5)},
      {"Raven Shield", "Olivine.rvplugin", "398ffbc7-1b33-4f73-a5e5-e2bf29ae56af",
       Bytes("rvnshl", 6)},
      {"Tribes", "Tribes.rvplugin", "C59A36FA-B9F7-4621-AAA0-C1AF42F51C18",
       Bytes("c**", 3)},
      {"Tribes 2", "Pyrite.rvplugin", "FD22E22B-C638-484f-98CA-F62BD207A314",
       Bytes("\x10", 1)},
      {"GameSpy 1", "Unreal.rvplugin", "4960b2c1-ba31-4101-84c0-ad5cc3fdea5a",
       Bytes("\\hostname\\", 10)},
      {"GameSpy 2", "Tourmaline.rvplugin", "76832e27-3dea-4a09-a018-4a37cbd4f37e",
       Bytes("\x00\x01\x02\x03\x05", 5)},
  };
  return families;
}
