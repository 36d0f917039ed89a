// Pieces of split replies (FE FF FF FF): the first byte chooses the
// numbering (Half-Life or Source); then each datagram is a length byte and
// that many bytes, given a split header. What comes out whole goes to the
// engine of that numbering, as a received reply would.
#include "halflife/CSourceNetworkDlg.h"
#include "halflife/SplitReplies.h"
#include "support/FakeServerData.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  const bool source = (bytes[0] & 1) != 0;
  const auto form = source ? halflife::SplitReplies::Form::Source : halflife::SplitReplies::Form::HalfLife;
  FakeServerData data;
  data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Time"});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
  data.BeginUpdate();
  halflife::CNetworkDlg halfLife(&data);
  halflife::CSourceNetworkDlg sourceEngine(&data);
  halflife::CNetworkDlg& engine = source ? sourceEngine : halfLife;
  engine.ResetQuery();
  if (source) engine.OnDatagram("\xFF\xFF\xFF\xFF" "A\x01\x02\x03\x04", 9);
  halflife::SplitReplies splits;
  std::size_t at = 1;
  while (at < size) {
    const std::size_t length = std::min<std::size_t>(bytes[at], size - at - 1);
    // A copy of exactly the datagram's size, so that a read past it is caught.
    std::vector<char> datagram = {'\xFE', '\xFF', '\xFF', '\xFF'};
    datagram.insert(datagram.end(), bytes + at + 1, bytes + at + 1 + length);
    at += 1 + length;
    std::string whole;
    if (splits.Add(form, datagram.data(), static_cast<int>(datagram.size()), whole)) {
      const std::vector<char> reply(whole.begin(), whole.end());
      engine.OnDatagram(reply.data(), static_cast<int>(reply.size()));
    }
  }
  data.EndUpdate();
  return 0;
}
