// Quake-style console replies: datagrams separated by a line "--", each
// joined after its header into the reply, which is then cut into the lines
// the console shows. The first byte sets the header length (0..15).
//
// What the lane's table says of it: Quake-style console replies: datagrams
// (separated by a line --) joined after a header of the first byte's length
// (0..15), cut into console lines; the Medal of Honor "hostport" check and the
// request built with the reply as password
#include "admin/CQuakeRCONNetworkDlg.h"
#include "admin/MOH_RCONNetworkDlg.h"
#include "admin/RCONReply.h"
#include "FuzzSplit.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t header = bytes[0] & 15;
  const std::string_view input(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  std::string reply;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = input.find("\n--\n", start);
    std::string_view datagram = input.substr(start, end == std::string_view::npos ? end : end - start);
    if (datagram.size() > CQuakeRCONNetworkDlg::kDatagramSize) datagram = datagram.substr(0, CQuakeRCONNetworkDlg::kDatagramSize);
    // As received: the buffer holds exactly the datagram.
    std::string buffer(datagram);
    RCONReply::AppendDatagram(reply, buffer.data(), buffer.size(), header);
    if (end == std::string_view::npos) break;
    start = end + 4;
  }
  std::size_t shown = 0;
  for (const std::wstring& line : RCONReply::Lines(reply)) {
    if (line.empty() || line.find(L'\n') != std::wstring::npos) __builtin_trap();
    shown += line.size();
  }
  if (shown > reply.size()) __builtin_trap();
  // The Medal of Honor console's port comes from the server's rules.
  const int port = MOH_RCONNetworkDlg::ParseHostPort(Widen(reply.substr(0, 8)));
  if (port < 0 || port > 65535) __builtin_trap();
  const std::string request = CQuakeRCONNetworkDlg::BuildRequest(CQuakeRCONNetworkDlg::kQuakePrefix,
                                                                  Widen(reply), L"status");
  if (request.empty() || request.back() != '\0') __builtin_trap();
  return 0;
}
