// A GameSpy-1 query object over fresh live data, fed reply datagrams by hand
// (no socket): each Query parses its bodies as packets 1, 2, ... of one
// query inside one update, as Network::Query does.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "gamespy1/ReplyPacket.h"
#include "support/FakeServerData.h"
#include "win/text.h"

using Rows = std::vector<std::vector<std::wstring>>;
using Columns = std::vector<std::wstring>;

inline std::ostream& operator<<(std::ostream& out, const Rows& rows) {
  for (const auto& row : rows) {
    out << "[";
    for (const auto& cell : row) out << '"' << win::WideToUtf8(cell) << "\" ";
    out << "]";
  }
  return out;
}

template <typename Net>
struct FedNetwork {
  FakeServerData data;
  Net network;

  // Tables by id with their column titles, as the plug-in defines them.
  explicit FedNetwork(const std::vector<std::pair<std::wstring, Columns>>& tables) {
    for (const auto& [id, titles] : tables) data.DefineTable(id, titles);
    network.SetServerData(&data);
  }

  // The result of the last datagram parsed.
  int Query(const std::vector<std::string>& bodies) {
    data.BeginUpdate();
    if (data.HasTable(L"UsersTable")) data.ResetData(L"UsersTable");
    data.ResetData(L"PropertiesTable");
    int result = 0;
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      gamespy1::ReplyPacket packet;
      packet.Assign(bodies[i] + "\\queryid\\1." + std::to_string(i + 1));
      if (!packet.ParseTrailer()) ADD_FAILURE() << "bad datagram " << bodies[i];
      result = network.ParseReply(packet);
    }
    data.EndUpdate();
    return result;
  }

  Rows Users() { return data.Rows(L"UsersTable"); }
  Rows Rules() { return data.Rows(L"PropertiesTable"); }
  Columns Titles(const std::wstring& id) {
    Columns titles(static_cast<std::size_t>(std::max(0, data.GetNumCols(id))));
    for (std::size_t c = 0; c < titles.size(); ++c)
      data.GetColHeaderTitle(id, static_cast<int>(c), titles[c]);
    return titles;
  }
};
