// The GameSpy-1 reply path on arbitrary bytes: trailer check, then the
// parser, datagram after datagram as one query gives them.
//
// Input: one byte of set-up (player-value mode, number of player columns,
// whether the reported count stands), then datagrams separated by "\n--\n".
//
// The seeds in corpus/gamespy1/ are complete replies.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "GameSpy1Datagrams.h"
#include "gamespy1/ReplyParser.h"
#include "support/FakeServerData.h"

namespace {

struct Hooks final : gamespy1::ReplyHooks {
  bool reported = false;
  bool HandleKey(const char*, const char*) override { return false; }
  bool UseReportedPlayerCount() override { return reported; }
  int GetFirstPlayerIndex() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t setup = bytes[0];
  std::string_view input(reinterpret_cast<const char*>(bytes) + 1, size - 1);

  FakeServerData data;
  const int columns = (setup >> 2) & 3;
  if (columns > 0) {
    const std::vector<std::wstring> titles = {L"Name", L"Score", L"Ping"};
    data.DefineTable(L"UsersTable", {titles.begin(), titles.begin() + columns});
  }
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  gamespy1::ReplyParser parser(static_cast<gamespy1::PlayerValueMode>((setup & 3) % 3));
  gamespy1::ReplyValues values;
  Hooks hooks;
  hooks.reported = (setup & 0x10) != 0;

  data.BeginUpdate();
  ForEachReplyPacket(input, [&](gamespy1::ReplyPacket& packet) {
    const int result = parser.Parse(packet.Text(), packet.packetNumber, hooks, data, values);
    if (result != gamespy1::REPLY_COMPLETE && result != gamespy1::REPLY_UNEVEN_ROWS) std::abort();
    if (values.playerCount < 0 || values.maxPlayers < 0) std::abort();
  });
  data.EndUpdate();
  return 0;
}
