// A Medal of Honor server's status reply as Beryl reads it: GameSpy-1
// datagrams into its four Players columns and the rules, then the console's
// game port read from those rules as the console reads it.
//
// Input: datagrams separated by "\n--\n", given to the parser in that order
// (a packet 1 starts the reply afresh).
//
// What the lane's table says of it: Medal of Honor status replies (datagrams
// separated by a line --) in Beryl's four Players columns; the player count is
// the rows', and the console's game port comes only from a first "hostport"
// rule that is a decimal port 1..65535 (seeds in corpus/beryl_reply/)
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "GameSpy1Datagrams.h"
#include "admin/MOH_RCONNetworkDlg.h"
#include "gamespy1/ReplyParser.h"
#include "support/FakeServerData.h"

namespace {

// The base class's answers, which Beryl keeps.
struct Hooks final : gamespy1::ReplyHooks {
  bool HandleKey(const char*, const char*) override { return false; }
  bool UseReportedPlayerCount() override { return false; }
  int GetFirstPlayerIndex() override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(bytes), size);
  FakeServerData data;
  data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Ping", L"Ping"});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  gamespy1::ReplyParser parser;
  gamespy1::ReplyValues values;
  Hooks hooks;

  data.BeginUpdate();
  ForEachReplyPacket(input, [&](gamespy1::ReplyPacket& packet) {
    const int result = parser.Parse(packet.Text(), packet.packetNumber, hooks, data, values);
    if (result != gamespy1::REPLY_COMPLETE && result != gamespy1::REPLY_UNEVEN_ROWS) std::abort();
    // The count is the number of player rows.
    if (values.playerCount != data.GetWorkingNumRows(L"UsersTable")) std::abort();
  });
  data.EndUpdate();

  for (const auto& row : data.Rows(L"UsersTable"))
    if (row.size() > 4) std::abort();
  // A port only from a first "hostport" rule that is that port in decimal
  // digits.
  const int port = MOH_RCONNetworkDlg::ReadHostPort(data);
  if (port != 0) {
    if (port < 1 || port > 65535) std::abort();
    bool named = false;
    for (const auto& rule : data.Rows(L"PropertiesTable")) {
      if (rule.size() == 2 && rule[0] == L"hostport") {
        named = !rule[1].empty() && rule[1].size() <= 5 &&
                rule[1].find_first_not_of(L"0123456789") == std::wstring::npos && std::stoi(rule[1]) == port;
        break;
      }
    }
    if (!named) std::abort();
  }
  return 0;
}
