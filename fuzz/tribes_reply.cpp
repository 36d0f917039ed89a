// Tribes replies: the input is one datagram, "c**b" put in front when it is
// missing so that the parse proper gets the bytes. Player rows stay bounded
// by the datagram.
#include "tribes/TribesNetworkDlg.h"
#include "support/FakeServerData.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 2000) return 0;  // the engine never receives more
  std::vector<char> datagram(bytes, bytes + size);
  if (size < 4 || std::string_view(datagram.data(), 4) != "c**b") datagram.insert(datagram.begin(), {'c', '*', '*', 'b'});
  // A copy of exactly its size, so that a read past it is caught.
  datagram.shrink_to_fit();

  FakeServerData data;
  data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Team", L"Ping", L"Packet Loss"});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  data.BeginUpdate();
  tribes::TribesNetworkDlg engine(&data);
  engine.ResetQuery();
  engine.OnDatagram(datagram.data(), static_cast<int>(datagram.size()));
  // A player entry takes at least five bytes.
  if (data.GetWorkingNumRows(L"UsersTable") > static_cast<int>(datagram.size()) / 5) std::abort();
  data.EndUpdate();
  return 0;
}
