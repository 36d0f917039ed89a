// Tribes 2 replies: the input's first byte chooses the info reply read
// before (none, version 3, version 5); the rest is one datagram, read as
// it comes (an info or a status reply by its first byte). Player rows stay
// bounded by the datagram.
#include "tribes/Tribes2NetworkDlg.h"
#include "support/FakeServerData.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string Info(char version) {
  std::string info("\x10\x02\x01\x02\x03\x04\x04VER", 10);
  info += version;
  info += std::string(version == '5' ? 12 : 8, '\x01');
  info += "\x04VER3";
  return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || size > 2001) return 0;  // the engine never receives more
  // A copy of exactly the datagram's size, so that a read past it is caught.
  const std::vector<char> datagram(bytes + 1, bytes + size);

  FakeServerData data;
  data.DefineTable(L"UsersTable", {L"Name", L"Team", L"Score", L"Type"});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  data.BeginUpdate();
  tribes::Tribes2NetworkDlg engine(&data);
  engine.ResetQuery();
  if (bytes[0] % 3 != 0) {
    const std::string info = Info(bytes[0] % 3 == 1 ? '3' : '5');
    engine.OnDatagram(info.data(), static_cast<int>(info.size()));
  }
  engine.OnDatagram(datagram.data(), static_cast<int>(datagram.size()));
  if (data.GetWorkingNumRows(L"UsersTable") > static_cast<int>(datagram.size())) std::abort();
  data.EndUpdate();
  return 0;
}
