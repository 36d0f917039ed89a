#include "peers/UdpFlood.h"

namespace {

// Twenty bytes of noise, the same in every run.
std::string Noise() {
  std::string noise;
  unsigned state = 0x2545F491u;
  for (int i = 0; i < 20; ++i) {
    state = state * 1103515245u + 12345u;
    noise += static_cast<char>((state >> 16) & 0xFF);
  }
  return noise;
}

std::string Bytes(const char* text, std::size_t size) { return std::string(text, size) + Noise(); }

}  // namespace

UdpFlood::UdpFlood(std::string datagram, std::chrono::milliseconds length)
    : m_datagram(std::move(datagram)), m_peer(ScriptedUdpPeer::Silent()),
      m_thread([this, length] { Flood(length); }) {}

UdpFlood::~UdpFlood() {
  m_stop = true;
  m_thread.join();
}

void UdpFlood::Flood(std::chrono::milliseconds length) {
  while (!m_stop && !m_peer.WaitForRequests(1, std::chrono::milliseconds(50))) {
  }
  const auto end = std::chrono::steady_clock::now() + length;
  while (!m_stop && std::chrono::steady_clock::now() < end) {
    // Sent as fast as the system takes them; what the client cannot keep is dropped there.
    for (int i = 0; i < 64; ++i)
      if (m_peer.SendToClient(m_datagram)) ++m_sent;
  }
  m_over = !m_stop;
}

const std::vector<FloodFamily>& FloodFamilies() {
  // Each a reply of the family cut or bent where its parser looks first.
  static const std::vector<FloodFamily> families = {
      {"NetQuake (length field lies)", "Quake.rvplugin", Bytes("\x80\x00\x00\x09\x83", 5)},
      {"Quake 3", "Kyanite.rvplugin", Bytes("\xFF\xFF\xFF\xFFstatusRespons", 18)},
      {"Quake 2", "Galena.rvplugin", Bytes("\xFF\xFF\xFF\xFFprin", 8)},
      {"QuakeWorld", "Nephrite.rvplugin", Bytes("\xFF\xFF\xFF\xFFm", 5)},
      {"Half-Life (split pieces)", "Dolomite.rvplugin", Bytes("\xFE\xFF\xFF\xFF", 4)},
      {"Source", "Agate.rvplugin", Bytes("\xFF\xFF\xFF\xFFI", 5)},
      {"Raven Shield", "Olivine.rvplugin", Bytes("rvnshl", 6)},
      {"Tribes", "Tribes.rvplugin", Bytes("c**", 3)},
      {"Tribes 2", "Pyrite.rvplugin", Bytes("\x10", 1)},
      {"GameSpy 1", "Unreal.rvplugin", Bytes("\\hostname\\", 10)},
      {"GameSpy 2", "Tourmaline.rvplugin", Bytes("\x00\x01\x02\x03\x05", 5)},
  };
  return families;
}
