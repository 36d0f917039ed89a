// The shared hooks of the Quake-engine plug-ins on fake host objects: the
// session's life, the join parameters and table layout per traits, the
// capabilities (joining included), a ping that leaves no lock, update or
// reference behind, and console commands through the session.
#include "quakehooks/CustomData.h"
#include "quakehooks/QuakeHookSteps.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVCapability.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "admin/IAdminResponse.h"
#include "admin/StringBuffer.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/FakeServerEntry.h"
#include "support/RecordingPane.h"
#include "support/TempRegistry.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using Layout = FakeServerEntry::Layout;
using namespace std::string_literals;

// A fake host entry that also owns the temporary registry for the stored console settings; it is
// the object every test here hands to the hooks.
struct Server : FakeServerEntry {
  // The session reads its stored console settings from here.
  TempRegistry registry;
  // Each test's session is released here, also where a test has released it already, since a
  // second ReleaseServerData finds the session null and still returns 1.
  ~Server() { quake::ReleaseServerData(&entry); }

  // Lists each declared join parameter as "id name" in the map's iteration order, so one
  // comparison checks both ids and names, e.g. L"2 Password".
  std::vector<std::wstring> JoinNames() const {
    std::vector<std::wstring> names;
    for (const auto& [id, param] : settings.joinParams) names.push_back(std::to_wstring(id) + L" " + param.name);
    return names;
  }
};

// Collects the console reply: narrow lines are widened char by char into wchar_t, which is enough
// for the ASCII replies used here, and complete is what the message pumps below wait for.
struct Reply final : IAdminResponse {
  std::vector<std::wstring> lines;
  bool complete = false;
  void AddResponseLineA(const char* line) override { lines.emplace_back(line, line + std::strlen(line)); }
  void AddResponseLineW(const std::wstring& line) override { lines.push_back(line); }
  void OnResponseComplete() override { complete = true; }
};

// Eight columns passed in the QuakeWorld traits; the users table must keep all eight in order, the
// last being {L"ID", 30}.
constexpr quake::PlayersColumn kWorldColumns[] = {{L"Name", 90}, {L"Score", 40}, {L"Ping", 45}, {L"Time", 55},
                                                  {L"Skin", 65}, {L"Shirt", 55}, {L"Pants", 55}, {L"ID", 30}};

}  // namespace

// The Quake 3 traits with the shared score and ping columns declare ids 1 to 3, all optional, with
// the password typed as one, and leave no write lock held and no update open.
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
  // The shared kScorePingColumns give three columns at widths 150, 50 and 50, while the rules
  // table gets its own two columns of 140.
  EXPECT_EQ(quake3.Columns(L"UsersTable"), (Layout{{L"Name", 150}, {L"Score", 50}, {L"Ping", 50}}));
  EXPECT_EQ(quake3.Columns(L"PropertiesTable"), (Layout{{L"Name", 140}, {L"Value", 140}}));

  Server world;
  // With the third traits field set to true, the QuakeWorld traits declare only id 3, the
  // configuration file.
  quake::AddServerTables(&world.entry, {quake::Dialect::QuakeWorld, kWorldColumns, true});
  EXPECT_EQ(world.JoinNames(), (std::vector<std::wstring>{L"3 Config File"}));
  const Layout columns = world.Columns(L"UsersTable");
  ASSERT_EQ(columns.size(), 8u);
  EXPECT_EQ(columns[7], (std::pair<std::wstring, int>{L"ID", 30}));
}

TEST(QuakeHookSteps, ReleaseDeletesTheSessionOnce) {
  Server server;
  quake::AddServerTables(&server.entry, {quake::Dialect::Quake2, quake::kScorePingColumns});
  // A release returns 1 and nulls the session pointer, and a repeat release and a null entry also
  // return 1, so callers need not track whether it ran.
  EXPECT_EQ(quake::ReleaseServerData(&server.entry), 1);
  EXPECT_EQ(server.entry.session, nullptr);
  EXPECT_EQ(quake::ReleaseServerData(&server.entry), 1);
  EXPECT_EQ(quake::ReleaseServerData(nullptr), 1);
  // Without a session (also after a failed allocation) a ping does nothing
  // and a console command is refused.
  EXPECT_EQ(quake::PingServer(&server.entry), 1);
  Reply reply;
  // The refusal returns -7 and writes no line into the reply.
  EXPECT_EQ(quake::SendConsoleCommand(&server.entry, L"status", &reply), -7);
  EXPECT_TRUE(reply.lines.empty());
}

TEST(QuakeHookSteps, TheSessionStartsWithTheStoredConsoleSettings) {
  Server server;
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(server.entry.settingsKey), 0);
    // The password is coded with the pair kept for plug-in passwords, so the session reads back
    // L"stored" only if it decodes with that same start and step.
    const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);
    reg.AddCodedStr(L"Password", L"stored", pair.start, pair.step);
    reg.AddDword(L"Remember", 1);
    reg.CloseKey();
  }
  quake::AddServerTables(&server.entry, {quake::Dialect::Quake3, quake::kScorePingColumns});
  auto* session = static_cast<quake::CustomData*>(server.entry.session);
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->GetPassword(), L"stored");
  bool remember = false;
  session->GetRememberPassword(remember);
  EXPECT_TRUE(remember);
  // A new session's console buffer holds at most 45 lines.
  EXPECT_EQ(session->GetConsoleBuffer()->GetMaxLines(), 45);
  EXPECT_EQ(session->GetServer().record, &server.entry);
  EXPECT_EQ(session->GetServer().settingsKey, server.entry.settingsKey);
}

TEST(QuakeHookSteps, ThePaneIsAttachedAndToldOfEveryExchange) {
  RecordingPane pane;
  pluginPane = &pane;
  // Clears the global pane on every exit from the test, so a failed assertion cannot leave later
  // tests attaching a pane that no longer exists.
  struct Reset {
    ~Reset() { pluginPane = nullptr; }
  } reset;
  // A peer that never answers, with a one-second timeout, makes the rcon command end with the
  // single reply line "Timeout".
  ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
  Server server;
  server.settings.port = peer.Port();
  server.settings.timeout = 1;
  quake::AddServerTables(&server.entry, {quake::Dialect::Quake3, quake::kScorePingColumns});
  EXPECT_EQ(server.data.panes, std::vector<IRVPluginPane*>{&pane});
  auto* session = static_cast<quake::CustomData*>(server.entry.session);
  EXPECT_EQ(session->GetPaneWindow(), pane.GetWindow());
  Reply reply;
  ASSERT_EQ(quake::SendConsoleCommand(&server.entry, L"status", &reply), 1);
  ASSERT_TRUE(win::PumpMessagesUntil([&] { return reply.complete; }, std::chrono::seconds(60)));
  EXPECT_EQ(reply.lines, std::vector<std::wstring>{L"Timeout"});
  using Update = std::pair<win::WPARAM, win::LPARAM>;
  // The pane is told exactly once, with the entry's address as WPARAM and 1 as LPARAM.
  EXPECT_EQ(pane.updated, std::vector<Update>{Update(reinterpret_cast<win::WPARAM>(&server.entry), 1)});

  // A pane whose window is gone is not attached.
  win::DestroyWindow(pane.GetWindow());
  Server other;
  quake::AddServerTables(&other.entry, {quake::Dialect::Quake3, quake::kScorePingColumns});
  EXPECT_TRUE(other.data.panes.empty());
}

TEST(QuakeHookSteps, ConsoleRepliesLoseTheirDialectsHeader) {
  struct Row {
    quake::Dialect dialect;
    std::vector<std::string> datagrams;
  };
  // The Quake 3 reply is cut mid-word across two datagrams, so "pla" and "yers: 0" must be joined
  // before the text is split into lines; each datagram loses its header, and the QuakeWorld header
  // differs from the other two.
  const Row rows[] = {
      {quake::Dialect::Quake3, {"\xff\xff\xff\xffprint\nmap: q3dm1\npla", "\xff\xff\xff\xffprint\nyers: 0\n"}},
      {quake::Dialect::Quake2, {"\xff\xff\xff\xffprint\nmap: q3dm1\nplayers: 0\n"}},
      {quake::Dialect::QuakeWorld, {"\xff\xff\xff\xffnmap: q3dm1\n", "\xff\xff\xff\xffnplayers: 0\n"}},
  };
  for (const Row& row : rows) {
    ScriptedUdpPeer peer(ScriptedUdpPeer::Always(row.datagrams));
    Server server;
    server.settings.port = peer.Port();
    server.settings.timeout = 2;
    quake::AddServerTables(&server.entry, {row.dialect, quake::kScorePingColumns});
    static_cast<quake::CustomData*>(server.entry.session)->SetPassword(L"pw");
    Reply reply;
    ASSERT_EQ(quake::SendConsoleCommand(&server.entry, L"status", &reply), 1);
    ASSERT_TRUE(win::PumpMessagesUntil([&] { return reply.complete; }, std::chrono::seconds(60)));
    EXPECT_EQ(reply.lines, (std::vector<std::wstring>{L"map: q3dm1", L"players: 0"}));
    // The s suffix keeps the trailing \0 in the std::string, so the request must end with that
    // byte after the quoted password and the command.
    EXPECT_EQ(peer.Requests(), std::vector<std::string>{"\xff\xff\xff\xffrcon \"pw\" status\0"s});
  }
}

// A ping to a peer that never answers sets the status text to "Timeout" and leaves no read lock
// held and no update open.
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
  // Indexed by capability id 0 to 6; the id -1 outside that range is unsupported.
  const std::vector<bool> expected = {true, false, false, true, true, false, false};
  for (int id = 0; id < 7; ++id) EXPECT_EQ(quake::SupportsCapability(id), expected[id]) << id;
  EXPECT_FALSE(quake::SupportsCapability(-1));
}
