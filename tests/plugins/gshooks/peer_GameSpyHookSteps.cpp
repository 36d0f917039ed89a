// The shared ping step against the scripted GameSpy-1 server, on fake host
// objects: every record form reaches its query object, and once the ping
// returns it holds no lock, no open update and no reference, so the
// server's settings can be changed at once.
#include "gshooks/GameSpyHookSteps.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "peers/GameSpy1Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "support/TempRegistry.h"

#include <gtest/gtest.h>

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}};

}  // namespace

TEST(GameSpyHookSteps, PingQueriesThroughEveryRecordFormAndLeavesNothingHeld) {
  TempRegistry registry;
  ScriptedUdpPeer server(ScriptedUdpPeer::Always(
      GameSpy1Script::Reply({"\\hostname\\Box\\hostport\\7777\\player_0\\Ann\\score_0\\3"}, 9)));
  for (gshooks::Record record : {gshooks::Record::Query, gshooks::Record::WebAdmin,
                                 gshooks::Record::ServerNetworkData}) {
    SCOPED_TRACE(static_cast<int>(record));
    const gshooks::PluginTraits traits{
        .record = record, .makeQuery = gshooks::MakeQuery<gamespy1::Network>, .players = kPlayers};
    FakeServerData data;
    FakeServerSettings settings;
    settings.port = server.Port();
    settings.timeout = 1;
    RVPluginServerStruct entry{RVHandle{}, L"Servers\\1\\d3c0a1e2-5b6f-4c7d-8e9f-0a1b2c3d4e5f"};
    entry.data = &data;
    entry.settings = &settings;
    gshooks::AddServerTables(&entry, traits);

    EXPECT_EQ(gshooks::PingServer(&entry, traits), 1);
    EXPECT_EQ(data.GetServerName(), L"Box");
    EXPECT_EQ(data.Rows(L"UsersTable"), (std::vector<std::vector<std::wstring>>{{L"Ann", L"3"}}));
    EXPECT_EQ(settings.ReadLocksHeld(), 0);
    EXPECT_EQ(settings.WriteLocksHeld(), 0);
    EXPECT_FALSE(data.InUpdate());
    EXPECT_EQ(settings.RefCount(), 1);
    EXPECT_EQ(data.RefCount(), 1);
    gshooks::ReleaseServerData(&entry, traits);
  }
}
