// Remote-console replies through a whole session, served from 127.0.0.1.
// First byte bits 0-1 pick the console: 0 Source (TCP; the rest of the
// input is the byte stream the server sends, then it closes), 1 Half-Life
// (UDP; datagrams separated by a line "--": one answers each challenge
// request, the rest answer the command; an empty datagram once they run
// out), 2 Quake-style and 3 Medal of Honor (UDP, the datagrams answer the
// command, each after a header of bits 2-5's length; Medal of Honor's is
// sent to the "hostport" of the server's rules). Every exchange ends, with
// the session idle, one completion and reply lines that each stay within
// one line.
//
// What the lane's table says of it: Source (TCP byte stream), Half-Life,
// Quake-style and Medal of Honor (UDP datagrams separated by a line --) console
// replies through a whole console session served from 127.0.0.1 (first byte
// bits 0-1: 0 Source, 1 Half-Life, 2 Quake-style, 3 Medal of Honor, sent to the
// "hostport" of the server's rules; bits 2-5 the Quake-style reply header's
// length); every exchange ends idle with one completion and reply lines within
// one line (seeds in corpus/console_session/)
#include "admin/CAdminNetworkDlg.h"
#include "admin/CQuakeRCONNetworkDlg.h"
#include "admin/CSourceAdminNetworkDlg.h"
#include "admin/MOH_RCONNetworkDlg.h"
#include "admin/RCONData.h"

#include "../tests/plugins/admin/PaneRecorder.h"
#include "../tests/plugins/admin/RecordingResponse.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "win/window.h"

#include "LoopbackServer.h"
#include "ScratchFolder.h"

#include <poll.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

// The Source console's server, and the Half-Life console's on a thread of
// its own.
class Servers {
 public:
  Servers() : m_udp(fuzzloop::Bind(SOCK_DGRAM, m_udpPort)) { std::thread([this] { UdpLoop(); }).detach(); }
  unsigned short TcpPort() const { return m_tcp.Port(); }
  unsigned short UdpPort() const { return m_udpPort; }
  void WaitTcpServed() { m_tcp.WaitServed(1); }

  void Offer(std::string_view stream, std::vector<std::string> datagrams) {
    m_tcp.Offer(stream);
    std::lock_guard lock(m_lock);
    m_datagrams = std::move(datagrams);
    m_next = 0;
    // Requests of an earlier exchange get no answer from this input.
    char sink[2048];
    while (recv(m_udp, sink, sizeof sink, MSG_DONTWAIT) >= 0) {
    }
  }

 private:
  void UdpLoop() {
    for (;;) {
      pollfd wait{m_udp, POLLIN, 0};
      if (poll(&wait, 1, -1) <= 0) continue;
      std::lock_guard lock(m_lock);
      char request[2048];
      sockaddr_in from{};
      socklen_t length = sizeof from;
      const ssize_t n = recvfrom(m_udp, request, sizeof request, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &length);
      if (n < 0) continue;
      const bool command = std::string_view(request, n).find("challenge rcon") == std::string_view::npos;
      std::size_t count = command ? m_datagrams.size() - std::min(m_next, m_datagrams.size()) : 1;
      if (m_next >= m_datagrams.size()) {
        sendto(m_udp, "", 0, 0, reinterpret_cast<sockaddr*>(&from), length);
        continue;
      }
      for (; count > 0 && m_next < m_datagrams.size(); --count, ++m_next) {
        const std::string& d = m_datagrams[m_next];
        sendto(m_udp, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), length);
      }
    }
  }

  fuzzloop::StreamServer m_tcp;
  unsigned short m_udpPort = 0;
  int m_udp;
  std::mutex m_lock;
  std::vector<std::string> m_datagrams;
  std::size_t m_next = 0;
};

std::vector<std::string> Datagrams(std::string_view input) {
  std::vector<std::string> datagrams;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = input.find("\n--\n", start);
    datagrams.emplace_back(input.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return datagrams;
    start = end + 4;
  }
}

template <class T>
void Exchange(unsigned short port, int headerLength = 0) {
  static PaneRecorder& pane = *new PaneRecorder;
  FakeServerSettings settings;
  FakeServerData data;
  settings.port = port;
  // Medal of Honor's console goes to the game port its rules name.
  data.PublishRules({{L"hostport", std::to_wstring(port)}});
  settings.timeout = 2;
  int record = 0;
  RCONServer server;
  server.record = &record;
  server.settings = &settings;
  server.data = &data;
  server.settingsKey = L"Servers\\1\\{guid}";
  RCONData<T> session(nullptr, pane.hwnd, server);
  session.SetPassword(L"secret");
  // The quiet period after a reply, cut short: the exchange ends as soon as
  // the served reply is in.
  session.GetConnection()->SetReplyLimit(1);
  if constexpr (std::is_base_of_v<CQuakeRCONNetworkDlg, T>)
    session.GetConnection()->SetPacketFormat(headerLength, CQuakeRCONNetworkDlg::kQuakePrefix);
  RecordingResponse response;
  const int before = pane.updates;
  session.SendCommandWithResponse(L"rcon status", &response);
  if (!win::PumpMessagesUntil([&] { return pane.updates > before; }, std::chrono::seconds(20))) __builtin_trap();
  if (session.IsBusy() || response.completed != 1) __builtin_trap();
  for (const std::wstring& line : response.lines)
    if (line.find(L'\n') != std::wstring::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  static const bool registry = [] {
    const std::string folder = fuzzscratch::Folder("fuzz_console_session");
    setenv("RAVENSIGHT_REGISTRY", (std::string(folder) + "/registry.db").c_str(), 1);
    return true;
  }();
  (void)registry;
  static Servers& servers = *new Servers;
  const std::string_view input(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  servers.Offer(input, Datagrams(input));
  const int header = (bytes[0] >> 2) & 15;
  switch (bytes[0] & 3) {
    case 0:
      Exchange<CSourceAdminNetworkDlg>(servers.TcpPort());
      // The server is done with the input before it goes.
      servers.WaitTcpServed();
      break;
    case 1: Exchange<CAdminNetworkDlg>(servers.UdpPort()); break;
    case 2: Exchange<CQuakeRCONNetworkDlg>(servers.UdpPort(), header); break;
    default: Exchange<MOH_RCONNetworkDlg>(servers.UdpPort(), header); break;
  }
  return 0;
}
