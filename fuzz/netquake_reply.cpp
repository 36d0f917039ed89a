// NetQuake control replies: the input is a run of datagrams separated by
// "\n--\n", fed in order to one query (server info, players, rules, in any
// order and any shape). Rows stay bounded by what was fed.
#include "netquake/NetQuakeNetworkDlg.h"
#include "support/FakeServerData.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  FakeServerData data;
  data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Time", L"Address", L"Shirt", L"Pants"});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  data.BeginUpdate();
  netquake::NetQuakeNetworkDlg engine(&data);
  engine.ResetQuery();
  int datagrams = 0;
  for (;;) {
    const std::size_t cut = input.find("\n--\n");
    const std::string_view piece = input.substr(0, cut);
    if (piece.size() <= 2000) {
      // A copy of exactly its size, so that a read past it is caught.
      const std::vector<char> datagram(piece.begin(), piece.end());
      engine.OnDatagram(datagram.data(), static_cast<int>(datagram.size()));
      engine.GetPlayersRequest();
      engine.GetRulesRequest();
      ++datagrams;
    }
    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 4);
  }
  if (data.GetWorkingNumRows(L"UsersTable") > datagrams) std::abort();
  if (data.GetWorkingNumRows(L"PropertiesTable") > datagrams + 2) std::abort();
  data.EndUpdate();
  return 0;
}
