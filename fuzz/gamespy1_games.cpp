// The GameSpy-1 game classes on arbitrary bytes: Halo's key hook, the
// Battlefield 1942 parser and the America's Army version hook, each fed the
// datagrams of several queries in a row (what they keep between replies is
// bounded).
//
// Input: one byte of set-up (bits 0-1: the class), then datagrams separated
// by "\n--\n"; a datagram numbered 1 starts another query.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gamespy1/AANetwork.h"
#include "gamespy1/BFNetwork.h"
#include "gamespy1/HaloNetwork.h"
#include "GameSpy1Datagrams.h"
#include "support/FakeServerData.h"

namespace {

// Player rows come one per "player_" key (more than four bytes each), and
// Battlefield's never beyond its bound, whatever "numplayers" says.
int MaxPlayerRows(std::uint8_t setup, std::size_t size) {
  if ((setup & 3) == 1) return gamespy1::BFNetwork::kMaxPlayerRows;
  return static_cast<int>(size / 4) + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t setup = bytes[0];
  std::string_view input(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  FakeServerData data;
  std::unique_ptr<gamespy1::Network> network;
  switch (setup & 3) {
    case 0:
      network = std::make_unique<gamespy1::HaloNetwork>();
      data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Ping", L"Team"});
      data.DefineTable(L"TeamTable", {L"Name", L"Score"});
      break;
    case 1:
      network = std::make_unique<gamespy1::BFNetwork>();
      data.DefineTable(L"UsersTable",
                       {L"Name", L"Score", L"Kills", L"Deaths", L"Team", L"Ping", L"Key Hash"});
      break;
    default:
      network = std::make_unique<gamespy1::AANetwork>();
      data.DefineTable(L"UsersTable", {L"Name"});
      break;
  }
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  network->SetServerData(&data);

  bool open = false;
  ForEachReplyPacket(input, [&](gamespy1::ReplyPacket& packet) {
    if (packet.packetNumber == 1) {
      if (open) data.EndUpdate();
      data.BeginUpdate();
      data.ResetData(L"UsersTable");
      data.ResetData(L"PropertiesTable");
      open = true;
    }
    if (!open) return;
    const int result = network->ParseReply(packet);
    if (result != gamespy1::REPLY_COMPLETE && result != gamespy1::REPLY_UNEVEN_ROWS) std::abort();
    if (network->GetReplyValues().playerCount < 0 || network->GetReplyValues().maxPlayers < 0) std::abort();
    if (data.GetWorkingNumRows(L"UsersTable") > MaxPlayerRows(setup, size)) std::abort();
  });
  if (open) data.EndUpdate();
  return 0;
}
