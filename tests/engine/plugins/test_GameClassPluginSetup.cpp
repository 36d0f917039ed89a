// The six GameSpy plug-ins whose query classes read replies their own way,
// loaded from the build into the host: identity and capabilities, and what
// a new server gets (its tables with their columns and widths, its join
// parameters).
#include "PluginHostFixture.h"

#include "RVHostApi/JoinParam.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <set>
#include <string>
#include <vector>

namespace {

using Columns = std::vector<std::wstring>;  // "title width"

// One table as a server's live data describes it, each column flattened to "title width" so whole
// tables compare with the defaulted == and print through operator<< when an expectation fails.
struct Table {
  std::wstring id;
  std::wstring caption;
  Columns columns;
  bool operator==(const Table&) const = default;
};

// What one plug-in should report; file is the base name, to which ".rvplugin" is added at load,
// and port is both the expected default port and the port the test server is made with.
struct PluginSetup {
  std::string file;
  std::wstring name;
  std::wstring version;
  int port;
  bool buddies;
  std::vector<Table> tables;
  // Expected in the order the settings' join parameter map yields them, with ids of zero or below
  // left out.
  std::vector<std::wstring> joinParams;  // "id name [required] [password]"
};

// The rules table each setup below lists last.
const Table kRules = {L"PropertiesTable", L"Rules", {L"Name 140", L"Value 140"}};

// Lets gtest print a mismatched Table, e.g. PropertiesTable "Rules": [Name 140] [Value 140].
std::ostream& operator<<(std::ostream& out, const Table& t) {
  out << win::WideToUtf8(t.id) << " \"" << win::WideToUtf8(t.caption) << "\":";
  for (const auto& c : t.columns) out << " [" << win::WideToUtf8(c) << "]";
  return out;
}

// Accepts only the 36-character 8-4-4-4-12 form: dashes at indexes 8, 13, 18 and 23 and a hex
// digit of either case everywhere else, so braces or any other length fail.
bool IsGuidText(const std::wstring& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != L'-' : !std::iswxdigit(text[i])) return false;
  }
  return true;
}

class GameClassPluginSetup : public PluginHostTest {
 protected:
  // Reads every table between BeginRead and EndRead, in GetTableIds order; a width the call leaves
  // unset stays 0.
  static std::vector<Table> Tables(RuntimeServerData* data) {
    std::vector<Table> tables;
    data->BeginRead();
    for (const std::wstring& id : data->GetTableIds()) {
      Table& table = tables.emplace_back(Table{id, data->GetTableName(id), {}});
      for (int col = 0; col < data->GetNumCols(id); ++col) {
        std::wstring title;
        int width = 0;
        data->GetColHeaderTitle(id, col, title);
        data->GetColDefaultWidth(id, col, width);
        table.columns.push_back(title + L" " + std::to_wstring(width));
      }
    }
    data->EndRead();
    return tables;
  }
  // Builds each entry as "id name", then " required" and " password" as they apply, e.g. Halo's
  // first parameter gives "1 Player Name required".
  static std::vector<std::wstring> JoinParams(RVSettings* settings) {
    std::vector<std::wstring> params;
    settings->ReadLock();
    for (const auto& [id, param] : settings->GetJoinParamMap()) {
      if (id <= 0) continue;  // the host's own: application, custom text
      params.push_back(std::to_wstring(id) + L" " + param.name + (param.required ? L" required" : L"") +
                       (param.type == JOIN_PARAM_TYPE_PASSWORD ? L" password" : L""));
    }
    settings->ReadUnlock();
    return params;
  }
};

}  // namespace

TEST_F(GameClassPluginSetup, IdentityCapabilitiesTablesAndJoinParameters) {
  const Table teamPlayers = {L"UsersTable", L"Players", {L"Name 110", L"Team 50", L"Ping 50"}};
  const std::vector<std::wstring> nameAndPassword = {L"1 Player Name", L"2 Password password"};
  const std::vector<PluginSetup> setups = {
      {"Malachite", L"Urban Operations", L"3.0", 2346, true, {teamPlayers, kRules}, {}},
      {"Magnetite", L"Rogue Spear", L"3.0", 2346, true, {teamPlayers, kRules}, {}},
      {"Halo",
       L"Halo",
       L"2.0",
       2302,
       true,
       {{L"UsersTable", L"Players", {L"Name 110", L"Score 60", L"Ping 60", L"Team 60"}},
        {L"TeamTable", L"Team", {L"Name 140", L"Score 140"}},
        kRules},
       {L"1 Player Name required", L"2 Password password"}},
      {"Variscite",
       L"Battlefield 1942",
       L"2.0",
       23000,
       true,
       {{L"UsersTable",
         L"Players",
         {L"Name 110", L"Score 50", L"Kills 50", L"Deaths 50", L"Team 50", L"Ping 50", L"Key Hash 75"}},
        kRules},
       nameAndPassword},
      {"Azurite", L"America's Army", L"2.0", 1717, true, {{L"UsersTable", L"Players", {L"Name 140"}}, kRules},
       nameAndPassword},
      {"Prehnite", L"C&C Renegade", L"3.0", 25300, false, {kRules}, nameAndPassword},
  };
  // Each plug-in's handle text goes in here, so insert's second is false for any GUID two plug-ins
  // of the list share.
  std::set<std::wstring> guids;
  for (const PluginSetup& s : setups) {
    SCOPED_TRACE(s.file);
    // Loads the built plug-ins from the plugins folder under BinDir, not from the fixture folder.
    ServerPlugin plugin(win::Utf8ToWide(s.file + ".rvplugin"), win::Utf8ToWide(BinDir() + "/plugins/"));
    ASSERT_TRUE(plugin.IsValid());
    EXPECT_EQ(plugin.GetName(), s.name);
    EXPECT_EQ(plugin.GetVersion(), s.version);
    EXPECT_EQ(plugin.GetInterfaceVersion(), L"3.0");
    EXPECT_EQ(plugin.GetDefaultPort(), s.port);
    EXPECT_EQ(plugin.GetAuxStatusCaption(), L"Map");
    const std::wstring guid = win::Utf8ToWide(plugin.GetHandle().toCharString());
    EXPECT_TRUE(IsGuidText(guid)) << win::WideToUtf8(guid);
    EXPECT_TRUE(guids.insert(guid).second) << win::WideToUtf8(guid);
    EXPECT_TRUE(plugin.HasAuxStatus());
    EXPECT_TRUE(plugin.SupportsJoin());
    EXPECT_EQ(plugin.SupportsBuddies(), s.buddies);

    // AddServer is what gives the new server its tables and join parameters, so each setup gets a
    // fresh server.
    TestServer server(L"127.0.0.1", s.port);
    ASSERT_EQ(plugin.AddServer(&server.handle, server.settings, server.data), RV_OK);
    EXPECT_EQ(Tables(server.data), s.tables);
    server.data->BeginRead();
    // Only a plug-in with more than the rules table names a users table: Prehnite, with kRules
    // alone, must leave the id empty.
    EXPECT_EQ(server.data->GetUsersTableId(), s.tables.size() > 1 ? L"UsersTable" : L"");
    server.data->EndRead();
    EXPECT_EQ(JoinParams(server.settings), s.joinParams);
    // Removed here, before TestServer's destructor releases the settings and data the plug-in was
    // given.
    EXPECT_EQ(plugin.RemoveServer(&server.handle), RV_OK);
  }
  // Checked once after all six plug-ins; SetUp cleared the log, so any entry came from this loop.
  EXPECT_TRUE(ErrorEntries().empty());
}
