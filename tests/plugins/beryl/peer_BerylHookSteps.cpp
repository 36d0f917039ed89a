// Beryl's hooks on fake host objects: the session with its query and
// console, the tables and join options, the status replies as the game's
// servers send them (against the scripted GameSpy-1 server), and a server
// whose session could not be made.
#include "BerylHookSteps.h"
#include "CustomData.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVServerState.h"
#include "RVServices/RVResult.h"
#include "peers/GameSpy1Script.h"
#include "plugins/admin/RecordingResponse.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/FakeServerEntry.h"
#include "support/RecordingPane.h"
#include "support/TempRegistry.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::wstring>>;
using Layout = FakeServerEntry::Layout;

using beryl::kTraits;

struct Server : FakeServerEntry {
  TempRegistry registry;
  ~Server() { beryl::ReleaseServerData(&entry); }
};

}  // namespace

TEST(BerylHookSteps, AddServerTablesMakesTheSessionTablesAndJoinOptions) {
  RecordingPane pane;
  pluginPane = &pane;
  struct Reset {
    ~Reset() { pluginPane = nullptr; }
  } reset;
  Server server;
  ASSERT_EQ(beryl::AddServerTables(&server.entry, kTraits), 1);
  auto* session = static_cast<beryl::CustomData*>(server.entry.session);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(beryl::SessionOf(&server.entry), session);
  EXPECT_EQ(session->GetPaneWindow(), pane.GetWindow());
  EXPECT_EQ(server.data.panes, std::vector<IRVPluginPane*>{&pane});
  EXPECT_EQ(server.data.GetUsersTableId(), L"UsersTable");
  EXPECT_EQ(server.data.GetTableName(L"UsersTable"), L"Players");
  // Two columns titled "Ping", as the game's own tool has them.
  EXPECT_EQ(server.Columns(L"UsersTable"), (Layout{{L"Name", 110}, {L"Score", 50}, {L"Ping", 50}, {L"Ping", 40}}));
  EXPECT_EQ(server.data.GetTableName(L"PropertiesTable"), L"Rules");
  EXPECT_EQ(server.Columns(L"PropertiesTable"), (Layout{{L"Name", 140}, {L"Value", 140}}));
  ASSERT_EQ(server.settings.joinParams.size(), 3u);
  EXPECT_EQ(server.settings.joinParams[1].name, L"Player Name");
  EXPECT_EQ(server.settings.joinParams[2].type, JOIN_PARAM_TYPE_PASSWORD);
  EXPECT_EQ(server.settings.joinParams[501].name, L"Show Intro");
  EXPECT_EQ(server.settings.joinParams[501].type, JOIN_PARAM_TYPE_BOOLEAN);
  for (const auto& [id, param] : server.settings.joinParams) EXPECT_FALSE(param.required) << id;
  EXPECT_EQ(server.settings.WriteLocksHeld(), 0);
  EXPECT_FALSE(server.data.InUpdate());
}

// A session that could not be made (out of memory), or one already
// released: the hooks that use it do nothing harmful, and the server does
// not look up.
TEST(BerylHookSteps, EveryHookChecksForASession) {
  Server server;
  beryl::AddServerTables(&server.entry, kTraits);
  EXPECT_EQ(beryl::ReleaseServerData(&server.entry), 1);
  EXPECT_EQ(server.entry.session, nullptr);
  EXPECT_EQ(beryl::ReleaseServerData(&server.entry), 1);
  EXPECT_EQ(beryl::ReleaseServerData(nullptr), 1);
  EXPECT_EQ(beryl::SessionOf(&server.entry), nullptr);
  EXPECT_EQ(beryl::SessionOf(nullptr), nullptr);
  RecordingResponse reply;
  EXPECT_EQ(beryl::SendConsoleCommand(&server.entry, L"status", &reply), RV_NOT_INITIALIZED);
  EXPECT_TRUE(reply.lines.empty());
  EXPECT_EQ(beryl::PingServer(&server.entry), 1);
  EXPECT_EQ(server.data.GetState(), RV_STATE_DOWN);
  EXPECT_FALSE(server.data.InUpdate());

  // Traits that cannot make the query leave the server without a session.
  gshooks::PluginTraits noQuery = kTraits;
  noQuery.makeQuery = [] { return static_cast<gamespy::ServerQuery*>(nullptr); };
  Server other;
  EXPECT_EQ(beryl::AddServerTables(&other.entry, noQuery), 1);
  EXPECT_EQ(other.entry.session, nullptr);
  EXPECT_EQ(other.Columns(L"UsersTable").size(), 4u);
}

// Status replies of a Medal of Honor server, each against the scripted
// server, through the session's query: players come as player_<n> and three
// more values each, filling the four columns in the order sent.
TEST(BerylHookSteps, StatusRepliesFillNameMapPlayersAndRules) {
  const std::string rules = "\\hostname\\Omaha\\mapname\\obj/obj_team3\\maxplayers\\20\\numplayers\\2";
  const std::string ann = "\\player_0\\Ann\\frags_0\\7\\ping_0\\48\\deaths_0\\2";
  const std::string bob = "\\player_1\\Bob\\frags_1\\3\\ping_1\\90\\deaths_1\\5";
  const Rows two = {{L"Ann", L"7", L"48", L"2"}, {L"Bob", L"3", L"90", L"5"}};
  const Rows rulesRows = {{L"hostname", L"Omaha"}, {L"mapname", L"obj/obj_team3"}, {L"maxplayers", L"20"},
                          {L"numplayers", L"2"}};
  struct Case {
    const char* what;
    std::vector<std::string> bodies;
    std::wstring status;
    Rows players;
    Rows rules;
    int users;
  };
  const std::vector<Case> cases = {
      {"two players", {rules + ann + bob}, L"2/20 players on Omaha", two, rulesRows, 2},
      {"split between the players", {rules + ann, bob}, L"2/20 players on Omaha", two, rulesRows, 2},
      // The count is the number of rows, whatever the server reports.
      {"numplayers 10 with two rows",
       {"\\hostname\\Omaha\\maxplayers\\20\\numplayers\\10" + ann + bob},
       L"2/20 players on Omaha",
       two,
       {{L"hostname", L"Omaha"}, {L"maxplayers", L"20"}, {L"numplayers", L"10"}},
       2},
      // A pair after a full row is a rule again.
      {"a rule after the players",
       {rules + ann + bob + "\\hostport\\12203"},
       L"2/20 players on Omaha",
       two,
       {{L"hostname", L"Omaha"}, {L"mapname", L"obj/obj_team3"}, {L"maxplayers", L"20"}, {L"numplayers", L"2"},
        {L"hostport", L"12203"}},
       2},
      // "player_" without a digit is an ordinary key.
      {"player_x is a rule",
       {rules + "\\player_x\\1" + ann},
       L"1/20 players on Omaha",
       {{L"Ann", L"7", L"48", L"2"}},
       {{L"hostname", L"Omaha"}, {L"mapname", L"obj/obj_team3"}, {L"maxplayers", L"20"}, {L"numplayers", L"2"},
        {L"player_x", L"1"}},
       1},
      // The second player's row is one value short: nothing of the reply is
      // shown, and the status says why.
      {"a short last row",
       {rules + ann + "\\player_1\\Bob\\frags_1\\3\\ping_1\\90"},
       L"Server did not return complete data",
       {},
       {},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUdpPeer peer(ScriptedUdpPeer::Always(GameSpy1Script::Reply(c.bodies, 9)));
    Server server;
    server.settings.port = peer.Port();
    server.settings.timeout = 1;
    beryl::AddServerTables(&server.entry, kTraits);
    const int refs = server.data.RefCount();
    EXPECT_EQ(beryl::PingServer(&server.entry), 1);
    EXPECT_EQ(server.data.GetStatusText(), c.status);
    EXPECT_EQ(server.data.Rows(L"UsersTable"), c.players);
    EXPECT_EQ(server.data.Rows(L"PropertiesTable"), c.rules);
    EXPECT_EQ(server.data.GetNumUsers(), c.users);
    if (c.users > 0) {
      EXPECT_EQ(server.data.GetServerName(), L"Omaha");
      EXPECT_EQ(server.data.GetMaxUsers(), 20);
    }
    EXPECT_EQ(peer.Requests().front(), GameSpy1Script::StatusRequest());
    EXPECT_EQ(server.settings.ReadLocksHeld(), 0);
    EXPECT_EQ(server.data.RefCount(), refs);
    EXPECT_FALSE(server.data.InUpdate());
  }
}

// The console goes to the "hostport" of the rules the last reply left, with
// the session's password and the Quake-style request.
TEST(BerylHookSteps, TheConsoleGoesToTheGamePortOfTheLastReply) {
  ScriptedUdpPeer console(ScriptedUdpPeer::Always({std::string("\xff\xff\xff\xffprint\nok\n")}));
  ScriptedUdpPeer query(ScriptedUdpPeer::Always(
      GameSpy1Script::Reply({"\\hostname\\Omaha\\hostport\\" + std::to_string(console.Port())}, 4)));
  Server server;
  server.settings.port = query.Port();
  server.settings.timeout = 1;
  beryl::AddServerTables(&server.entry, kTraits);
  auto* session = static_cast<beryl::CustomData*>(server.entry.session);
  session->SetPassword(L"pw");

  RecordingResponse before;
  EXPECT_EQ(beryl::SendConsoleCommand(&server.entry, L"status", &before), RV_FAIL);
  EXPECT_EQ(before.lines, std::vector<std::wstring>{L"You must update this server's data before RCON can occur."});
  EXPECT_EQ(before.completed, 1);

  beryl::PingServer(&server.entry);
  RecordingResponse reply;
  ASSERT_EQ(beryl::SendConsoleCommand(&server.entry, L"rcon status", &reply), RV_OK);
  ASSERT_TRUE(win::PumpMessagesUntil([&] { return reply.completed == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(reply.lines, std::vector<std::wstring>{L"ok"});
  EXPECT_EQ(console.Requests(), std::vector<std::string>{std::string("\xff\xff\xff\xffrcon \"pw\" status\0", 21)});
  for (const std::string& request : query.Requests()) EXPECT_EQ(request, GameSpy1Script::StatusRequest());
  EXPECT_EQ(session->GetConsoleBuffer()->GetMaxLines(), 45);
}
