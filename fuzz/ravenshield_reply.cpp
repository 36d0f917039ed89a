// Raven Shield reports: the input is one datagram, "rvnshld" put in front
// when it is missing so that the pairs proper get the bytes. Player rows stay
// bounded by the datagram.
#include "raven/RavenShieldNetworkDlg.h"
#include "support/FakeServerData.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 2000) return 0;  // the engine never receives more
  std::vector<char> datagram(bytes, bytes + size);
  if (size < 7 || std::string_view(datagram.data(), 7) != "rvnshld")
    datagram.insert(datagram.begin(), {'r', 'v', 'n', 's', 'h', 'l', 'd'});
  // A copy of exactly its size, so that a read past it is caught.
  datagram.shrink_to_fit();

  FakeServerData data;
  data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Time", L"Ping"});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  data.BeginUpdate();
  raven::RavenShieldNetworkDlg engine(&data);
  engine.ResetQuery();
  engine.OnDatagram(datagram.data(), static_cast<int>(datagram.size()));
  if (!engine.InfoReceived()) std::abort();
  if (data.GetWorkingNumRows(L"UsersTable") > static_cast<int>(datagram.size())) std::abort();
  data.EndUpdate();
  return 0;
}
