// A monitored server of a plug-in for the peer tests of the engines over the
// Half-Life query loop: its live data (the plug-ins' two tables) and its
// engine, queried as the ping hook queries it.
#pragma once

#include "RVHostApi/RVServerState.h"
#include "plugins/engines/FedEngine.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

template <typename Engine>
struct Monitored {
  FakeServerData data;
  Engine engine{&data};
  double seconds = 0;

  Monitored(std::uint16_t port, int timeout) {
    DefineQueryTables(data);
    EXPECT_TRUE(engine.Create());
    engine.SetTimeout(timeout);
    engine.SetSecondTimeout(timeout);
    engine.SetAddress(L"127.0.0.1");
    engine.SetPort(port);
  }

  // As the ping hook runs it: inside an update of the live data.
  void Query() {
    const auto start = std::chrono::steady_clock::now();
    data.BeginUpdate();
    EXPECT_EQ(engine.Query(), 1);
    data.EndUpdate();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  std::string Status() { return win::WideToUtf8(data.GetStatusText()); }

  void ExpectDown(const std::wstring& status, const std::wstring& name) {
    EXPECT_EQ(data.GetStatusText(), status);
    EXPECT_EQ(data.GetServerName(), name);
    EXPECT_EQ(data.GetTipText(), name);
    EXPECT_EQ(data.GetAuxStatus(), L"");
    EXPECT_EQ(data.GetNumUsers(), 0);
    EXPECT_EQ(data.GetMaxUsers(), 0);
    EXPECT_EQ(data.GetState(), RV_STATE_DOWN);
    EXPECT_TRUE(data.Rows(L"UsersTable").empty());
    EXPECT_TRUE(data.Rows(L"PropertiesTable").empty());
  }
};
