// The hooks the GameSpy plug-ins share, on fake host objects: the record in
// the session and its query object per traits, the tables and join
// declarations, the web-administration login read from the settings, the
// ping and release forms, and the capabilities.
#include "gshooks/GameSpyHookSteps.h"
#include "gshooks/ServerNetworkData.h"
#include "gshooks/WebAdminServerData.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVCapability.h"
#include "RVServices/CodingPairs.h"
#include "RVServices/QFRegTool.h"
#include "gamespy1/BorniteNetwork.h"
#include "gamespy1/HaloNetwork.h"
#include "gamespy1/NoUserNetwork.h"
#include "support/FakeServerData.h"
#include "support/FakeServerEntry.h"
#include "support/FakeServerSettings.h"
#include "support/TempRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_GameSpyHookSteps {

namespace {

using Layout = FakeServerEntry::Layout;

// Used both as the last part of the entry's key and as the plug-in key name under Plugins in the
// default-password test.
constexpr wchar_t kGuid[] = L"0b5e3f4c-7d0a-4c1e-9a52-3f1d2c6b8e90";

// A fake entry paired with the traits it was made with. The destructor releases the session, so
// every test frees its query object even when an ASSERT returns early.
struct Server : FakeServerEntry {
  gshooks::PluginTraits traits;
  explicit Server(gshooks::PluginTraits t) : FakeServerEntry(std::wstring(L"Servers\\7\\") + kGuid), traits(t) {}
  ~Server() { gshooks::ReleaseServerData(&entry, traits); }

  // Formats each declared parameter as "id name", adding " required" or " password", for example
  // "1 Player Name required".
  std::vector<std::wstring> JoinParams() const {
    std::vector<std::wstring> params;
    for (const auto& [id, param] : settings.joinParams)
      params.push_back(std::to_wstring(id) + L" " + param.name + (param.required ? L" required" : L"") +
                       (param.type == JOIN_PARAM_TYPE_PASSWORD ? L" password" : L""));
    return params;
  }
};

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Ping", 40}};
constexpr gshooks::Column kTeams[] = {{L"Name", 140}, {L"Score", 140}};

// Passed as declareMore, so parameter 501 is listed after the standard name and password
// declarations.
void DeclareOption(IRVServerSettings* settings) {
  settings->AddJoinParam(501, L"Show Intro", L"", false, JOIN_PARAM_TYPE_BOOLEAN);
}

}  // namespace

TEST(GameSpyHookSteps, AddServerTablesMakesTheRecordQueryTablesAndDeclarations) {
  // The ToFragsKey mode and BorniteNetwork are checked below through the query's first player
  // index of 1.
  Server plain({.makeQuery = gshooks::MakeQuery<gamespy1::BorniteNetwork, gamespy1::PlayerValueMode::ToFragsKey>,
                .players = kPlayers,
                .joinParameters = gshooks::kNameRequiredAndPassword,
                .declareMore = DeclareOption});
  ASSERT_EQ(gshooks::AddServerTables(&plain.entry, plain.traits), 1);
  auto* query = dynamic_cast<gamespy1::BorniteNetwork*>(gshooks::QueryOf(&plain.entry, plain.traits));
  ASSERT_NE(query, nullptr);
  // In the default record form, the session holds the query object itself.
  EXPECT_EQ(plain.entry.session, query);
  EXPECT_EQ(query->GetFirstPlayerIndex(), 1);
  EXPECT_EQ(plain.JoinParams(),
            (std::vector<std::wstring>{L"1 Player Name required", L"2 Password password", L"501 Show Intro"}));
  // Declaring the tables and parameters must leave no write lock and no open update behind.
  EXPECT_EQ(plain.settings.WriteLocksHeld(), 0);
  EXPECT_FALSE(plain.data.InUpdate());
  EXPECT_EQ(plain.data.GetUsersTableId(), L"UsersTable");
  EXPECT_EQ(plain.data.GetTableName(L"UsersTable"), L"Players");
  EXPECT_EQ(plain.Columns(L"UsersTable"), (Layout{{L"Name", 110}, {L"Score", 50}, {L"Ping", 40}}));
  EXPECT_EQ(plain.data.GetTableName(L"PropertiesTable"), L"Rules");
  EXPECT_EQ(plain.Columns(L"PropertiesTable"), (Layout{{L"Name", 140}, {L"Value", 140}}));
  // There are no team columns in the traits, so no TeamTable is created.
  EXPECT_FALSE(plain.data.HasTable(L"TeamTable"));

  // No players table, no declarations: no write lock taken at all.
  Server rulesOnly({.makeQuery = gshooks::MakeQuery<gamespy1::NoUserNetwork>});
  gshooks::AddServerTables(&rulesOnly.entry, rulesOnly.traits);
  EXPECT_TRUE(dynamic_cast<gamespy1::NoUserNetwork*>(gshooks::QueryOf(&rulesOnly.entry, rulesOnly.traits)));
  EXPECT_FALSE(rulesOnly.data.HasTable(L"UsersTable"));
  // With no players table, the users table id stays empty.
  EXPECT_EQ(rulesOnly.data.GetUsersTableId(), L"");
  EXPECT_TRUE(rulesOnly.data.HasTable(L"PropertiesTable"));
  EXPECT_TRUE(rulesOnly.settings.joinParams.empty());

  Server teams({.makeQuery = gshooks::MakeQuery<gamespy1::HaloNetwork>, .players = kPlayers, .teams = kTeams});
  gshooks::AddServerTables(&teams.entry, teams.traits);
  EXPECT_TRUE(dynamic_cast<gamespy1::HaloNetwork*>(gshooks::QueryOf(&teams.entry, teams.traits)));
  EXPECT_EQ(teams.data.GetTableName(L"TeamTable"), L"Team");
  EXPECT_EQ(teams.Columns(L"TeamTable"), (Layout{{L"Name", 140}, {L"Score", 140}}));
}

TEST(GameSpyHookSteps, RecordFormsHoldTheQueryAndReleaseIt) {
  TempRegistry registry;
  for (gshooks::Record record : {gshooks::Record::Query, gshooks::Record::WebAdmin,
                                 gshooks::Record::ServerNetworkData}) {
    SCOPED_TRACE(static_cast<int>(record));
    // Only the record form changes between iterations.
    Server server({.record = record, .makeQuery = gshooks::MakeQuery<gamespy1::Network>});
    gshooks::AddServerTables(&server.entry, server.traits);
    gamespy::ServerQuery* query = gshooks::QueryOf(&server.entry, server.traits);
    ASSERT_NE(query, nullptr);
    if (record == gshooks::Record::WebAdmin) {
      EXPECT_EQ(static_cast<gshooks::WebAdminServerData*>(server.entry.session)->query, query);
    }
    if (record == gshooks::Record::ServerNetworkData) {
      auto* held = static_cast<gshooks::ServerNetworkData*>(server.entry.session);
      EXPECT_EQ(held->query, query);
      // A fresh ServerNetworkData starts with reserved at 0 and owner pointing back at its entry.
      EXPECT_EQ(held->reserved, 0);
      EXPECT_EQ(held->owner, &server.entry);
    }
    // Releasing returns 1 and clears the session pointer.
    EXPECT_EQ(gshooks::ReleaseServerData(&server.entry, server.traits), 1);
    EXPECT_EQ(server.entry.session, nullptr);
    // Twice, and with no entry: nothing to do, still 1.
    EXPECT_EQ(gshooks::ReleaseServerData(&server.entry, server.traits), 1);
    // A repeat release and a null entry both return 1 without touching anything.
    EXPECT_EQ(gshooks::ReleaseServerData(nullptr, server.traits), 1);
  }
}

TEST(GameSpyHookSteps, PingWithoutSessionDoesNothing) {
  Server server({.makeQuery = gshooks::MakeQuery<gamespy1::Network>});
  // Without AddServerTables there is no session, so the ping returns 0 and begins no update and
  // takes no read lock.
  EXPECT_EQ(gshooks::PingServer(&server.entry, server.traits), 0);
  EXPECT_EQ(server.data.UpdatesBegun(), 0);
  EXPECT_EQ(server.settings.ReadLocksHeld(), 0);
}

TEST(GameSpyHookSteps, CapabilitiesAreMapJoinAndBuddiesUnlessSaidNot) {
  const gshooks::PluginTraits withBuddies{};
  const gshooks::PluginTraits without{.buddies = false};
  // Covers ids from -1 to 8. Only AUXSTATUS and JOIN are always supported, and BUDDIES is
  // supported unless buddies is false, which is true by default.
  for (int id = -1; id <= 8; ++id) {
    const bool common = id == RVCAP_AUXSTATUS || id == RVCAP_JOIN;
    EXPECT_EQ(gshooks::SupportsCapability(id, withBuddies), common || id == RVCAP_BUDDIES) << id;
    EXPECT_EQ(gshooks::SupportsCapability(id, without), common) << id;
  }
}

TEST(GameSpyHookSteps, WebAdminLoginComesFromTheServersPluginKey) {
  TempRegistry registry;
  const std::wstring key = std::wstring(L"Servers\\7\\") + kGuid;
  // Its start and step are used to store the coded password the way the plug-in expects to read
  // it.
  const CodingPair pair = CodingPairs::Get(CodingUse::PluginPassword);

  struct Case {
    const char* what;
    void (*store)(QFRegTool& reg, const CodingPair& pair);
    std::wstring userName, password, port;
    bool remember;
  };
  // The defaults are Admin, admin, 80 and false. A Remember value of 2 reads as true. With
  // Remember at 0, the password stored in the clear is still read.
  const std::vector<Case> cases = {
      {"nothing stored", [](QFRegTool&, const CodingPair&) {}, L"Admin", L"admin", L"80", false},
      {"all stored",
       [](QFRegTool& reg, const CodingPair& p) {
         reg.AddCodedStr(L"Password", L"s3cret", p.start, p.step);
         reg.AddStr(L"UserName", L"Boss");
         reg.AddStr(L"Port", L"8075");
         reg.AddDword(L"Remember", 2);
       },
       L"Boss", L"s3cret", L"8075", true},
      {"remember 0, password in the clear",
       [](QFRegTool& reg, const CodingPair&) {
         reg.AddStr(L"Password", L"plain");
         reg.AddDword(L"Remember", 0);
       },
       L"Admin", L"plain", L"80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      // This reg goes out of scope before the server reads the key.
      QFRegTool reg;
      ASSERT_EQ(reg.OpenKey(key), 0);
      // Clears the previous case's values, so each case sees only what it stores.
      reg.DeleteContents();
      c.store(reg, pair);
    }
    Server server({.record = gshooks::Record::WebAdmin, .makeQuery = gshooks::MakeQuery<gamespy1::Network>});
    // Points the entry at the key the case just filled.
    server.entry.settingsKey = key;
    gshooks::AddServerTables(&server.entry, server.traits);
    auto* login = static_cast<gshooks::WebAdminServerData*>(server.entry.session);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->userName, c.userName);
    EXPECT_EQ(login->password, c.password);
    EXPECT_EQ(login->port, c.port);
    EXPECT_EQ(login->remember, c.remember);
  }
}

TEST(GameSpyHookSteps, DefaultWebAdminPasswordIsASetting) {
  TempRegistry registry;
  EXPECT_EQ(gshooks::WebAdminServerData::DefaultPassword(kGuid), L"admin");
  {
    // Reading the default made no key.
    win::HKEY key = nullptr;
    // The open must fail: asking for the default must not have created the plug-in's key.
    EXPECT_NE(win::RegOpenKeyEx(win::HKEY_CURRENT_USER,
                                (std::wstring(QFRegTool::kRootPath) + L"\\Plugins\\" + kGuid).c_str(), win::KEY_READ,
                                &key),
              win::ERROR_SUCCESS);
  }
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(std::wstring(L"Plugins\\") + kGuid), 0);
    // The stored value replaces the "admin" default for this GUID only.
    reg.AddStr(gshooks::WebAdminServerData::kDefaultPasswordValue, L"hunter");
  }
  EXPECT_EQ(gshooks::WebAdminServerData::DefaultPassword(kGuid), L"hunter");
  // Another GUID has no stored value and still gets "admin".
  EXPECT_EQ(gshooks::WebAdminServerData::DefaultPassword(L"another-guid"), L"admin");
}

}  // namespace test_GameSpyHookSteps
