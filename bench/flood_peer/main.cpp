// flood_peer: a server on 127.0.0.1 that floods its client with one query
// family's bad datagram (tests/peers/UdpFlood), for the flood benchmark.
//
//   flood_peer --list
//   flood_peer --family N --seconds S --port-file FILE
//
// --list prints one "N<TAB>plug-in<TAB>family<TAB>plug-in handle" line per
// family. FILE gets the
// port once it is bound; the flood begins with the first datagram that
// arrives and lasts S seconds; then the peer is silent until SIGINT or
// SIGTERM, and prints how many datagrams it sent.
#include "peers/UdpFlood.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop = true; }

}  // namespace

int main(int argc, char** argv) {
  int family = -1;
  int seconds = 40;
  const char* portFile = nullptr;
  const auto& families = FloodFamilies();
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--list")) {
      for (std::size_t n = 0; n < families.size(); ++n)
        std::cout << n << '\t' << families[n].plugin << '\t' << families[n].family << '\t' << families[n].guid
                  << '\n';
      return 0;
    }
    if (i + 1 >= argc) break;
    if (!std::strcmp(argv[i], "--family")) family = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--port-file")) portFile = argv[++i];
  }
  if (family < 0 || static_cast<std::size_t>(family) >= families.size() || !portFile || seconds < 0) {
    std::cerr << "usage: flood_peer --list | --family N --seconds S --port-file FILE\n";
    return 2;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  UdpFlood flood(families[family].datagram, std::chrono::seconds(seconds));
  {
    std::ofstream out(std::string(portFile) + ".part");
    out << flood.Port() << '\n';
  }
  std::rename((std::string(portFile) + ".part").c_str(), portFile);
  while (!g_stop) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::cout << flood.Sent() << " datagrams sent\n";
  return 0;
}
