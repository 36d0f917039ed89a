// The GameSpy-2 game classes on arbitrary bytes: Battlefield 2's team-name
// keys, the Battlefront team names, Tribes: Vengeance's team keys, America's
// Army 2's placement by field name and Battlefield Vietnam's team pairs,
// each fed the replies of several queries in a row (what they keep between
// replies is bounded).
//
// Input: one byte of set-up (the class, modulo 5), then datagrams separated
// by "\n--\n", each a reply of its own query; the reply header is put in
// front of each.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "gamespy2/AA2Network.h"
#include "gamespy2/HowliteNetwork.h"
#include "gamespy2/ScoleciteNetwork.h"
#include "gamespy2/TVNetwork.h"
#include "gamespy2/UlexiteNetwork.h"
#include "support/FakeServerData.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t setup = bytes[0];
  std::string_view input(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  FakeServerData data;
  std::unique_ptr<gamespy2::Network> network;
  switch (setup % 5) {
    case 0:
      network = std::make_unique<gamespy2::UlexiteNetwork>();
      data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Ping", L"Team", L"Deaths", L"ID", L"Skill"});
      break;
    case 1:
      network = std::make_unique<gamespy2::HowliteNetwork>();
      data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Deaths", L"Ping", L"Team"});
      break;
    case 2:
      network = std::make_unique<gamespy2::TVNetwork>();
      data.DefineTable(L"UsersTable", {L"Name", L"Ping", L"Score", L"Team"});
      break;
    case 3:
      network = std::make_unique<gamespy2::AA2Network>();
      data.DefineTable(L"UsersTable",
                       {L"Name", L"Enemy", L"Leader", L"Gloal", L"KIA", L"ROE", L"Honor", L"Ping"});
      break;
    default:
      network = std::make_unique<gamespy2::ScoleciteNetwork>();
      data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Deaths", L"Ping", L"Team", L"Kills"});
      break;
  }
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  if (setup % 5 != 4) data.DefineTable(L"TeamTable", {L"Name", L"Score"});
  network->SetServerData(&data);
  const std::string_view header = network->GetReplyHeader();

  for (;;) {
    const std::size_t cut = input.find("\n--\n");
    std::string datagram(header);
    datagram += input.substr(0, cut);
    std::unique_ptr<char[]> exact(new char[datagram.size()]);
    std::memcpy(exact.get(), datagram.data(), datagram.size());

    data.BeginUpdate();
    network->Reset();
    for (const wchar_t* table : {L"UsersTable", L"PropertiesTable", L"TeamTable"})
      if (data.HasTable(table)) data.ResetData(table);
    if (network->ParseReply(exact.get(), static_cast<int>(datagram.size())) != 1) std::abort();
    const int limit = static_cast<int>(datagram.size());
    for (const wchar_t* table : {L"UsersTable", L"PropertiesTable", L"TeamTable"})
      if (data.GetWorkingNumRows(table) > limit) std::abort();
    data.EndUpdate();

    if (cut == std::string_view::npos) break;
    input.remove_prefix(cut + 4);
  }
  return 0;
}
