// The GameSpy-2 reply parser on arbitrary bytes: one datagram in a buffer of
// its exact size (AddressSanitizer sees any read past it), parsed by the
// plain query class with each team mode.
//
// Input: one byte of set-up (bits 0-1: the team mode, bit 2: the later
// request id, bits 3-4: the number of player columns), then the datagram.
// When the datagram does not begin with the reply header, the header is put
// in front of it, so that the parser proper gets the bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gamespy2/GSNetwork3.h"
#include "support/FakeServerData.h"

namespace {

template <typename Base>
class AnyMode final : public Base {
 public:
  explicit AnyMode(int mode) : m_mode(mode) {}
  int GetTeamSectionMode() override { return m_mode; }

 private:
  int m_mode;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t setup = bytes[0];
  std::string datagram(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  FakeServerData data;
  const std::vector<std::wstring> titles = {L"Name", L"Score", L"Ping"};
  data.DefineTable(L"UsersTable", {titles.begin(), titles.begin() + 1 + ((setup >> 3) & 3) % 3});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  data.DefineTable(L"TeamTable", {L"Name", L"Score"});
  std::unique_ptr<gamespy2::Network> network;
  if (setup & 4)
    network = std::make_unique<AnyMode<gamespy2::GSNetwork3>>(setup & 3);
  else
    network = std::make_unique<AnyMode<gamespy2::Network>>(setup & 3);
  network->SetServerData(&data);

  const std::string_view header = network->GetReplyHeader();
  if (!std::string_view(datagram).starts_with(header)) datagram.insert(0, header);
  std::unique_ptr<char[]> exact(new char[datagram.size()]);
  std::memcpy(exact.get(), datagram.data(), datagram.size());

  data.BeginUpdate();
  network->Reset();
  if (network->ParseReply(exact.get(), static_cast<int>(datagram.size())) != 1) std::abort();
  // Every row takes at least one byte of the datagram.
  const int limit = static_cast<int>(datagram.size());
  for (const wchar_t* table : {L"UsersTable", L"PropertiesTable", L"TeamTable"})
    if (data.GetWorkingNumRows(table) > limit) std::abort();
  if (network->GetPlayerCount() < 0 || network->GetMaxPlayers() < 0) std::abort();
  data.EndUpdate();
  return 0;
}
