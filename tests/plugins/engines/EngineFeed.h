// A query engine of the Half-Life loop fed literal datagrams, each in a
// buffer of exactly its size (a read past it is caught), inside one update
// of fake live data that has the engine's two tables.
#pragma once

#include "support/FakeServerData.h"

#include <memory>
#include <string>
#include <vector>

template <class Engine>
struct EngineFeed {
  explicit EngineFeed(const std::vector<std::wstring>& playerColumns) {
    data.DefineTable(L"UsersTable", playerColumns);
    data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
    data.BeginUpdate();
  }
  ~EngineFeed() { data.EndUpdate(); }
  EngineFeed(const EngineFeed&) = delete;
  EngineFeed& operator=(const EngineFeed&) = delete;

  void Feed(const std::string& datagram) {
    std::unique_ptr<char[]> exact(new char[datagram.size()]);
    datagram.copy(exact.get(), datagram.size());
    engine.OnDatagram(exact.get(), static_cast<int>(datagram.size()));
  }
  std::vector<std::vector<std::wstring>> Users() { return data.Rows(L"UsersTable", true); }
  std::vector<std::vector<std::wstring>> Rules() { return data.Rows(L"PropertiesTable", true); }

  FakeServerData data;
  Engine engine{&data};
};
