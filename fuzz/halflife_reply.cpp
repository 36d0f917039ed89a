// Half-Life and Source query replies: the input is one datagram, handed to
// the Half-Life engine as it stands and to the Source engine after a
// challenge (without one the Source engine drops its replies).
#include "halflife/CSourceNetworkDlg.h"
#include "support/FakeServerData.h"

#include <cstdint>
#include <vector>

namespace {

template <typename Engine>
void Feed(const std::vector<char>& datagram, bool challenge) {
  FakeServerData data;
  data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Time"});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  data.BeginUpdate();
  Engine engine(&data);
  engine.ResetQuery();
  if (challenge) engine.OnDatagram("\xFF\xFF\xFF\xFF" "A\x01\x02\x03\x04", 9);
  engine.OnDatagram(datagram.data(), static_cast<int>(datagram.size()));
  data.EndUpdate();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 65536) return 0;  // the engine never receives more
  // A copy of exactly the input's size, so that a read past it is caught.
  const std::vector<char> datagram(bytes, bytes + size);
  Feed<halflife::CNetworkDlg>(datagram, false);
  Feed<halflife::CSourceNetworkDlg>(datagram, true);
  return 0;
}
