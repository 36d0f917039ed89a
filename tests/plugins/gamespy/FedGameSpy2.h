// A GameSpy-2 query object over fresh live data, fed reply datagrams by hand
// (no socket): each Parse resets the tables and the game class, then parses
// one datagram inside one update, as Network::Query does.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "FedNetwork.h"

template <typename Net>
struct FedGameSpy2 {
  FakeServerData data;
  Net network;

  explicit FedGameSpy2(const std::vector<std::pair<std::wstring, Columns>>& tables) {
    for (const auto& [id, titles] : tables) data.DefineTable(id, titles);
    network.SetServerData(&data);
  }

  // The datagram is copied to a buffer of its exact size: nothing lies
  // behind it to read.
  int Parse(const std::string& datagram) {
    data.BeginUpdate();
    network.Reset();
    for (const wchar_t* id : {L"UsersTable", L"PropertiesTable", L"TeamTable"})
      if (data.HasTable(id)) data.ResetData(id);
    std::unique_ptr<char[]> exact(new char[datagram.size()]);
    datagram.copy(exact.get(), datagram.size());
    const int result = network.ParseReply(exact.get(), static_cast<int>(datagram.size()));
    data.EndUpdate();
    return result;
  }

  Rows Users() { return data.Rows(L"UsersTable"); }
  Rows Rules() { return data.Rows(L"PropertiesTable"); }
  Rows Teams() { return data.Rows(L"TeamTable"); }
};
