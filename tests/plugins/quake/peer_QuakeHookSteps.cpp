// The shared hooks of the Quake-engine plug-ins on fake host objects: the
// session's life, the join parameters and table layout per traits, the
// capabilities (joining included), and a ping that leaves no lock, update or
// reference behind.
#include "quakehooks/QuakeHookSteps.h"
#include "quakehooks/QuakeSession.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVCapability.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Layout = std::vector<std::pair<std::wstring, int>>;

struct Server {
  FakeServerData data;
  FakeServerSettings settings;
  RVPluginServerStruct entry{RVHandle{}, L"Servers\\1\\x"};
  Server() {
    entry.data = &data;
    entry.settings = &settings;
  }
  ~Server() { quake::ReleaseServerData(&entry); }

  Layout Columns(const std::wstring& table) {
    Layout layout;
    for (int col = 0; col < data.GetNumCols(table); ++col) {
      auto& [title, width] = layout.emplace_back();
      data.GetColHeaderTitle(table, col, title);
      data.GetColDefaultWidth(table, col, width);
    }
    return layout;
  }
  std::vector<std::wstring> JoinNames() const {
    std::vector<std::wstring> names;
    for (const auto& [id, param] : settings.joinParams) names.push_back(std::to_wstring(id) + L" " + param.name);
    return names;
  }
};

constexpr quake::PlayersColumn kWorldColumns[] = {{L"Name", 90}, {L"Score", 40}, {L"Ping", 45}, {L"Time", 55},
                                                  {L"Skin", 65}, {L"Shirt", 55}, {L"Pants", 55}, {L"ID", 30}};

}  // namespace

TEST(QuakeHookSteps, AddServerTablesPerTraits) {
  Server quake3;
  ASSERT_EQ(quake::AddServerTables(&quake3.entry, {quake::Dialect::Quake3, quake::kScorePingColumns}), 1);
  EXPECT_NE(quake3.entry.session, nullptr);
  EXPECT_EQ(quake3.JoinNames(), (std::vector<std::wstring>{L"1 Player Name", L"2 Password", L"3 Config File"}));
  EXPECT_EQ(quake3.settings.joinParams[2].type, JOIN_PARAM_TYPE_PASSWORD);
  for (const auto& [id, param] : quake3.settings.joinParams) EXPECT_FALSE(param.required) << id;
  EXPECT_EQ(quake3.settings.WriteLocksHeld(), 0);
  EXPECT_FALSE(quake3.data.InUpdate());
  EXPECT_EQ(quake3.data.GetUsersTableId(), L"UsersTable");
  EXPECT_EQ(quake3.data.GetTableName(L"UsersTable"), L"Players");
  EXPECT_EQ(quake3.data.GetTableName(L"PropertiesTable"), L"Rules");
  EXPECT_EQ(quake3.Columns(L"UsersTable"), (Layout{{L"Name", 150}, {L"Score", 50}, {L"Ping", 50}}));
  EXPECT_EQ(quake3.Columns(L"PropertiesTable"), (Layout{{L"Name", 140}, {L"Value", 140}}));

  Server world;
  quake::AddServerTables(&world.entry, {quake::Dialect::QuakeWorld, kWorldColumns, true});
  EXPECT_EQ(world.JoinNames(), (std::vector<std::wstring>{L"3 Config File"}));
  const Layout columns = world.Columns(L"UsersTable");
  ASSERT_EQ(columns.size(), 8u);
  EXPECT_EQ(columns[7], (std::pair<std::wstring, int>{L"ID", 30}));
}

TEST(QuakeHookSteps, ReleaseDeletesTheSessionOnce) {
  Server server;
  quake::AddServerTables(&server.entry, {quake::Dialect::Quake2, quake::kScorePingColumns});
  EXPECT_EQ(quake::ReleaseServerData(&server.entry), 1);
  EXPECT_EQ(server.entry.session, nullptr);
  EXPECT_EQ(quake::ReleaseServerData(&server.entry), 1);
  EXPECT_EQ(quake::ReleaseServerData(nullptr), 1);
  // Without a session a ping does nothing.
  EXPECT_EQ(quake::PingServer(&server.entry), 1);
}

TEST(QuakeHookSteps, PingQueriesTheSettingsAddress) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({}));
  Server server;
  server.settings.port = peer.Port();
  server.settings.timeout = 1;
  quake::AddServerTables(&server.entry, {quake::Dialect::Quake3, quake::kScorePingColumns});
  EXPECT_EQ(quake::PingServer(&server.entry), 1);
  EXPECT_TRUE(peer.WaitForRequests(1, std::chrono::seconds(30)));
  EXPECT_EQ(server.settings.ReadLocksHeld(), 0);
  EXPECT_FALSE(server.data.InUpdate());
  EXPECT_EQ(server.data.GetStatusText(), L"Timeout");
}

TEST(QuakeHookSteps, Capabilities) {
  const std::vector<bool> expected = {true, false, false, true, true, false, false};
  for (int id = 0; id < 7; ++id) EXPECT_EQ(quake::SupportsCapability(id), expected[id]) << id;
  EXPECT_FALSE(quake::SupportsCapability(-1));
}
