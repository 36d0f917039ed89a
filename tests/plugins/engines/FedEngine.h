// A query engine over fresh live data with the plug-ins' two tables and an
// open update, for feeding it datagrams by hand.
#pragma once

#include "support/FakeServerData.h"

#include <string>
#include <vector>

using Rows = std::vector<std::vector<std::wstring>>;

inline void DefineQueryTables(FakeServerData& data) {
  data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Time"});
  data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
}

template <typename Engine>
struct FedEngine {
  FakeServerData data;
  Engine engine{&data};

  FedEngine() {
    DefineQueryTables(data);
    data.BeginUpdate();
    engine.ResetQuery();
  }
  ~FedEngine() { data.EndUpdate(); }

  void Feed(const std::string& datagram) {
    engine.OnDatagram(datagram.data(), static_cast<int>(datagram.size()));
  }
  Rows Users() { return data.Rows(L"UsersTable", true); }
  Rows Properties() { return data.Rows(L"PropertiesTable", true); }
};
