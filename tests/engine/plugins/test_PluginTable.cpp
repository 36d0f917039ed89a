// Every plug-in of the build, loaded into the host and checked against the
// published table of plug-ins: identity (name, version, GUID, default port),
// capabilities, and what a new server gets (its tables with their columns and
// widths, its join parameters). A plug-in built without a row here fails.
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

// One table a new server is given: its id, its caption and its columns as "title width" strings.
// The defaulted == compares all three members, so a renamed caption, a changed width or a
// reordered column each makes the comparison at the tables check fail.
struct Table {
  std::wstring id;
  std::wstring caption;
  Columns columns;
  bool operator==(const Table&) const = default;
};

// One row of the published table. The members are filled in positionally, so a row that sets guid,
// auxCaption or join must also give every member before it, as the Ping row does. Defaults cover
// the common case: no published GUID (only its shape and uniqueness are checked), an aux caption
// of "Map", and join support on.
struct PluginSetup {
  std::string file;
  std::wstring name;
  std::wstring version;  // empty: not published, not checked
  int port;              // 0: not published, not checked
  // Compared with SupportsBuddies(); the rows that set it false are the ones whose games publish
  // no player list.
  bool buddies;
  // Expected in the order the server data reports its table ids. The first entry also decides
  // which users-table id the server must report.
  std::vector<Table> tables;
  std::vector<std::wstring> joinParams;  // "id name [required] [password]"
  std::wstring guid = {};  // published GUID, when there is one
  std::wstring auxCaption = L"Map";
  bool join = true;
};

// The rules table nearly every row shares: id "PropertiesTable", caption "Rules", and two columns
// of width 140.
const Table kRules = {L"PropertiesTable", L"Rules", {L"Name 140", L"Value 140"}};

// Lets gtest print a Table when a vector comparison fails, for example `UsersTable "Players":
// [Name 150] [Score 40]`. It lives in the same namespace as Table so that lookup finds it.
std::ostream& operator<<(std::ostream& out, const Table& t) {
  out << win::WideToUtf8(t.id) << " \"" << win::WideToUtf8(t.caption) << "\":";
  for (const auto& c : t.columns) out << " [" << win::WideToUtf8(c) << "]";
  return out;
}

// Accepts only the 36-character dashed form: a dash at each of indexes 8, 13, 18 and 23, and a hex
// digit of either case everywhere else. Braces and other lengths are rejected. The published GUIDs
// mix upper and lower case, so the check must allow both.
bool IsGuidText(const std::wstring& text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != L'-' : !std::iswxdigit(text[i])) return false;
  }
  return true;
}

class PluginTable : public PluginHostTest {
 protected:
  // Rebuilds what the server data holds, under one BeginRead/EndRead pair. Each table id becomes a
  // Table whose columns are walked by index from 0 to GetNumCols. Width starts at 0, so a column
  // the getter leaves unwritten shows up as "title 0".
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
  // Renders each join parameter as "id name", adding " required" when the parameter is mandatory
  // and " password" for password-type parameters. Id 2, named Password, of password type and not
  // required, becomes "2 Password password". The strings come out in the map's iteration order,
  // and the rows list them by ascending id to match. Everything is read under the settings' read
  // lock.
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

// Builders for the two usual table ids. Only the caption of the team table varies between rows,
// for example "Team" or "Teams".
Table Players(Columns columns) { return {L"UsersTable", L"Players", std::move(columns)}; }
Table Teams(const wchar_t* caption, Columns columns) { return {L"TeamTable", caption, std::move(columns)}; }

const std::vector<std::wstring> kNone = {};
const std::vector<std::wstring> kName = {L"1 Player Name"};
const std::vector<std::wstring> kNameAndPassword = {L"1 Player Name", L"2 Password password"};
const std::vector<std::wstring> kPassword = {L"2 Password password"};
// Name, password and config file, shared by the Quake-engine rows.
const std::vector<std::wstring> kQuakeParams = {L"1 Player Name", L"2 Password password", L"3 Config File"};

const Columns kQuakePlayers = {L"Name 150", L"Score 50", L"Ping 50"};
const Columns kUnrealPlayers = {L"Name 110", L"Score 50", L"Ping 40", L"Team 40", L"Mesh 120",
                                L"Skin 120", L"Face 120", L"NGSecret 70"};
const Columns kTeamPlayers = {L"Name 110", L"Team 50", L"Ping 50"};

// Built fresh on each call, and used by both tests. An empty version or a port of 0 skips that
// check. A row's port also sets the test server's port, so 0 falls back to another port.
std::vector<PluginSetup> PublishedTable() {
  // Shared by the two Battlefront rows; their id 501 parameter is a plug-in-specific one above the
  // common ids 1 to 3.
  const std::vector<std::wstring> battlefront = {L"1 Player Name", L"2 Password password", L"501 Email Address"};
  return {
      // GameSpy-1 plug-ins.
      {"Malachite", L"Urban Operations", L"3.0", 2346, true, {Players(kTeamPlayers), kRules}, kNone},
      {"Magnetite", L"Rogue Spear", L"3.0", 2346, true, {Players(kTeamPlayers), kRules}, kNone},
      {"Halo", L"Halo", L"2.0", 2302, true,
       {Players({L"Name 110", L"Score 60", L"Ping 60", L"Team 60"}), Teams(L"Team", {L"Name 140", L"Score 140"}), kRules},
       {L"1 Player Name required", L"2 Password password"}},
      {"Variscite", L"Battlefield 1942", L"2.0", 23000, true,
       {Players({L"Name 110", L"Score 50", L"Kills 50", L"Deaths 50", L"Team 50", L"Ping 50", L"Key Hash 75"}), kRules},
       kNameAndPassword},
      {"Azurite", L"America's Army", L"2.0", 1717, true, {Players({L"Name 140"}), kRules}, kNameAndPassword},
      {"Prehnite", L"C&C Renegade", L"3.0", 25300, false, {kRules}, kNameAndPassword},
      {"Quartzite", L"Quartzite", L"2.0", 7778, true, {Players(kUnrealPlayers), kRules}, kNameAndPassword},
      {"Rutile", L"Unreal Tournament", L"3.0", 7778, true, {Players(kUnrealPlayers), kRules}, kNameAndPassword},
      {"Rune", L"Rune", L"3.0", 7778, true,
       {Players({L"Name 110", L"Score 50", L"Ping 40", L"Team 40", L"Skin 80", L"Mesh 80"}), kRules}, kNameAndPassword},
      {"Sphalerite", L"Unreal 2", L"2.0", 7787, true,
       {Players({L"Name 110", L"Score 50", L"Ping 40", L"Team 40"}), kRules}, kNameAndPassword},
      {"Topaz", L"UT 2004", L"2.0", 7787, true, {Players({L"Name 110", L"Score 40", L"Ping 40", L"Team 40"}), kRules},
       kNameAndPassword},
      {"Wavellite", L"UT 2003", L"2.0", 7787, true,
       {Players({L"Name 110", L"Score 50", L"Ping 40", L"Team 40"}), kRules}, kNameAndPassword},
      {"Xenotime", L"Medal of Honor", L"3.0", 12201, true,
       {Players({L"Name 110", L"Score 50", L"Deaths 50", L"Ping 40"}), kRules},
       {L"1 Player Name", L"2 Password password", L"501 Show Intro"}},
      // Medal of Honor 1.10+: two "Ping" columns, as the game's own tool shows them.
      {"Beryl", L"Medal of Honor 1.10+", L"", 0, true,
       {Players({L"Name 110", L"Score 50", L"Ping 50", L"Ping 40"}), kRules},
       {L"1 Player Name", L"2 Password password", L"501 Show Intro"}},
      {"Bornite", L"Serious Sam", L"3.0", 25601, true, {Players({L"Name 110", L"Score 50", L"Ping 40"}), kRules}, kNone},
      {"Calcite", L"Calcite", L"2.0", 15425, true, {Players({L"Name 110", L"Ping 60", L"Score 60"}), kRules},
       {L"1 Player Name required", L"2 Password password"}},
      {"Diopside", L"Baldur's Gate 2", L"3.0", 1470, true,
       {Players({L"Name 110", L"Team 90", L"Race 90", L"Class 90", L"Level 40"}), kRules}, kName},
      {"Enstatite", L"Global Operations", L"3.0", 28672, true, {Players({L"Name 110", L"Score 50", L"Ping 50"}), kRules},
       kName},
      {"Fluorite", L"Alien v Predator 2", L"3.0", 27888, true, {Players({L"Name 110", L"Race 50", L"Ping 50"}), kRules},
       {L"1 Name", L"2 Password password"}},
      {"Garnet", L"No One Lives Forever", L"3.0", 27888, true, {Players({L"Name 110", L"Score 50", L"Ping 50"}), kRules},
       kName},
      {"Jadeite", L"Serious Sam 2", L"3.0", 25601, true, {Players({L"Name 150", L"Score 50", L"Ping 40"}), kRules}, kNone},
      {"Lepidolite", L"Need For Speed 2", L"3.0", 61220, false, {kRules}, kName},
      {"Natrolite", L"Deus Ex", L"3.0", 7791, true,
       {Players({L"Name 110", L"Score 50", L"Ping 50", L"Team 40", L"Mesh 60", L"Skin 60", L"Face 60"}), kRules},
       kNameAndPassword},
      {"Unreal", L"Unreal", L"3.0", 7778, true,
       {Players({L"Name 110", L"Score 50", L"Ping 40", L"Team 40", L"Skin 80", L"Mesh 80"}), kRules}, kNameAndPassword},
      // GameSpy-2 plug-ins.
      {"Ulexite", L"Battlefield 2", L"1.0", 29900, true,
       {Players({L"Name 110", L"Score 45", L"Ping 45", L"Team 50", L"Deaths 50", L"ID 60", L"Skill 40"}),
        Teams(L"Team", {L"Name 140", L"Score 140"}), kRules},
       kPassword},
      {"Howlite", L"Star Wars Battlefront II", L"1.0", 3658, true,
       {Players({L"Name 110", L"Score 50", L"Deaths 50", L"Ping 50", L"Team 50", L"Kills 50", L"Hero Points 80"}), kRules,
        Teams(L"Teams", {L"Name 140", L"Score 140"})},
       battlefront},
      {"Rhodonite", L"Star Wars Battlefront", L"1.0", 3658, true,
       {Players({L"Name 110", L"Score 50", L"Deaths 50", L"Ping 50", L"Team 50"}), kRules,
        Teams(L"Teams", {L"Name 140", L"Score 140"})},
       battlefront},
      {"Idocrase", L"Tribes: Vengeance", L"1.0", 7778, true,
       {Players({L"Name 120", L"Ping 50", L"Score 50", L"Team 90"}), Teams(L"Team", {L"Name 120", L"Score 50"}), kRules},
       kPassword},
      {"Obsidian", L"America's Army 2", L"2.0", 1717, true,
       {Players({L"Name 140", L"Enemy 50", L"Leader 50", L"Gloal 50", L"KIA 50", L"ROE 50", L"Honor 50", L"Ping 50"}),
        kRules, Teams(L"Team", {L"Team 140", L"Score 140"})},
       kNameAndPassword},
      {"Scolecite", L"Battlefield Vietnam", L"2.0", 23000, true,
       {Players({L"Name 110", L"Score 50", L"Deaths 50", L"Ping 50", L"Team 50", L"Kills 50"}), kRules},
       kNameAndPassword},
      {"Tourmaline", L"Neverwinter Nights", L"3.0", 5121, true,
       {Players({L"Name 120", L"Type 50", L"Character 120", L"Level 40"}), kRules}, kPassword},
      // Quake-engine plug-ins (no version or port is published for them).
      {"Epidote", L"Epidote", L"", 0, true, {Players(kQuakePlayers), kRules}, kQuakeParams},
      {"Feldspar", L"Elite Force 2", L"", 0, true, {Players(kQuakePlayers), kRules}, kQuakeParams},
      {"Galena", L"Quake 2", L"", 0, true, {Players(kQuakePlayers), kRules}, kQuakeParams},
      {"Hematite", L"Call of Duty", L"", 0, true, {Players(kQuakePlayers), kRules}, kQuakeParams},
      {"Kingpin", L"Kingpin", L"", 0, true, {Players(kQuakePlayers), kRules}, kQuakeParams},
      {"Ilmenite", L"Soldier of Fortune 2", L"", 0, true,
       {Players({L"Name 150", L"Score 50", L"Ping 50", L"Team 50"}), kRules}, kQuakeParams},
      {"Jasper", L"Elite Force", L"", 0, true, {Players(kQuakePlayers), kRules}, kQuakeParams},
      {"Soldier", L"Soldier of Fortune", L"", 0, true, {Players(kQuakePlayers), kRules}, kQuakeParams},
      {"Kyanite", L"Quake 3 Arena", L"", 0, true, {Players(kQuakePlayers), kRules}, kQuakeParams},
      {"Lazulite", L"Jedi Knight 2", L"", 0, true, {Players(kQuakePlayers), kRules}, kQuakeParams},
      {"Nephrite", L"Nephrite", L"", 0, true,
       {Players({L"Name 90", L"Score 40", L"Ping 45", L"Time 55", L"Skin 65", L"Shirt 55", L"Pants 55", L"ID 30"}), kRules},
       {L"3 Config File"}},
      // Half-Life and Source plug-ins.
      {"Agate", L"Counter Strike - Source", L"1.2b1", 27015, true,
       {Players({L"Name 150", L"Score 40", L"Time 60"}), kRules}, {L"2 Password password", L"501 Console"},
       L"DC9E0B65-5596-4bc8-97FF-07115104EEA2"},
      {"Cinnabar", L"Half Life 2", L"1.0", 27015, true, {Players({L"Name 150", L"Score 40", L"Time 60"}), kRules},
       {L"2 Password password", L"501 Console"}, L"512F81ED-7A37-4ed4-9A93-F3AA08603EA9"},
      {"Dolomite", L"Half-Life", L"4.1", 27015, true, {Players({L"Name 150", L"Score 40", L"Time 60"}), kRules},
       {L"2 Password password", L"501 Console"}, L"FD22E22B-C638-484f-98CA-F62BD207A313"},
      // Engines of their own on the Half-Life query loop.
      {"Tribes", L"Tribes", L"3.0", 28001, true,
       {Players({L"Name 150", L"Score 40", L"Team 75", L"Ping 50", L"Packet Loss 125"}), kRules},
       {L"2 Password password"}, L"C59A36FA-B9F7-4621-AAA0-C1AF42F51C18"},
      {"Pyrite", L"Tribes 2", L"3.0", 28000, true,
       {Players({L"Name 150", L"Team 100", L"Score 40", L"Type 60"}), kRules}, {L"2 Password password"},
       L"FD22E22B-C638-484f-98CA-F62BD207A314"},
      {"Olivine", L"Raven Shield", L"2.0", 8777, true,
       {Players({L"Name 150", L"Score 60", L"Time 60", L"Ping 60"}), kRules}, {L"2 Password password"}},
      {"Quake", L"Quake", L"3.0", 26000, true,
       {Players({L"Name 150", L"Score 40", L"Time 60", L"Address 120", L"Shirt 60", L"Pants 60"}), kRules},
       {}, L"294EEAE2-FE0F-11d5-9615-0040333C2E7E"},
      // Other services: a mailbox and ICMP echo.
      {"POP3", L"POP3 - Email", L"3.0", 110, true, {Players({L"From 120", L"Size 45", L"Subject 145", L"Date 120"})},
       kNone, L"B32E02E1-2F94-11d5-9614-0040333C2E7E", L"Size in Bytes"},
      {"Ping", L"ICMP Ping", L"3.0", 0, false,
       {{L"PropertiesTable", L"Results", {L"Seq# 50", L"Bytes 60", L"Response Time 320"}}}, kNone,
       L"B7E1A726-9886-4263-B789-CB32A18B7813", L"Results", false},
  };
}

}  // namespace

// Works in both directions. The first loop fails when a file name appears in two rows. The second
// requires every .rvplugin in the build's plugins folder to have a row matching its stem:
// Halo.rvplugin needs the row "Halo". A row whose file was not built is caught by the next test
// instead.
TEST_F(PluginTable, EveryBuiltPluginIsInTheTable) {
  std::set<std::string> rows;
  for (const PluginSetup& s : PublishedTable()) EXPECT_TRUE(rows.insert(s.file).second) << s.file << " twice";
  for (const auto& entry : std::filesystem::directory_iterator(BinDir() + "/plugins")) {
    if (entry.path().extension() != ".rvplugin") continue;
    EXPECT_TRUE(rows.count(entry.path().stem().string())) << entry.path().filename() << " has no row";
  }
}

// Loads each row's plug-in on its own and checks identity, capabilities, and then what a freshly
// added server receives. SCOPED_TRACE names the row in every failure.
TEST_F(PluginTable, IdentityCapabilitiesTablesAndJoinParameters) {
  std::set<std::wstring> guids;
  for (const PluginSetup& s : PublishedTable()) {
    SCOPED_TRACE(s.file);
    const std::string file = BinDir() + "/plugins/" + s.file + ".rvplugin";
    // A missing file is recorded as a failure but does not stop the loop, so every other row is
    // still checked.
    if (!std::filesystem::exists(file)) {
      ADD_FAILURE() << file << " was not built";
      continue;
    }
    // Takes the file name and the folder separately; the folder keeps its trailing slash.
    ServerPlugin plugin(win::Utf8ToWide(s.file + ".rvplugin"), win::Utf8ToWide(BinDir() + "/plugins/"));
    ASSERT_TRUE(plugin.IsValid());
    EXPECT_EQ(plugin.GetName(), s.name);
    if (!s.version.empty()) {
      EXPECT_EQ(plugin.GetVersion(), s.version);
    }
    // Every row, with no exception, must report interface version 3.0.
    EXPECT_EQ(plugin.GetInterfaceVersion(), L"3.0");
    if (s.port) {
      EXPECT_EQ(plugin.GetDefaultPort(), s.port);
    }
    EXPECT_EQ(plugin.GetAuxStatusCaption(), s.auxCaption);
    // The plug-in's handle, turned into text, must look like a GUID and must equal the published
    // one when the row has it. The set makes two plug-ins that share a GUID fail, whichever of
    // them is checked second.
    const std::wstring guid = win::Utf8ToWide(plugin.GetHandle().toCharString());
    EXPECT_TRUE(IsGuidText(guid)) << win::WideToUtf8(guid);
    if (!s.guid.empty()) {
      EXPECT_EQ(guid, s.guid);
    }
    EXPECT_TRUE(guids.insert(guid).second) << win::WideToUtf8(guid) << " is another plug-in's";
    EXPECT_TRUE(plugin.HasAuxStatus());
    EXPECT_EQ(plugin.SupportsJoin(), s.join);
    EXPECT_EQ(plugin.SupportsBuddies(), s.buddies);

    // Rows with no published port get a server on 27960, so AddServer always has a nonzero port to
    // work with.
    TestServer server(L"127.0.0.1", s.port ? s.port : 27960);
    ASSERT_EQ(plugin.AddServer(&server.handle, server.settings, server.data), RV_OK);
    EXPECT_EQ(Tables(server.data), s.tables);
    server.data->BeginRead();
    // The users-table id must be "UsersTable" only when the first expected table is the players
    // table. Prehnite, whose only table is the rules table, must report an empty id.
    const bool hasPlayers = !s.tables.empty() && s.tables[0].id == L"UsersTable";
    EXPECT_EQ(server.data->GetUsersTableId(), hasPlayers ? L"UsersTable" : L"");
    server.data->EndRead();
    EXPECT_EQ(JoinParams(server.settings), s.joinParams);
    // Removing the server is checked too, so a plug-in that fails to let go of it fails here.
    EXPECT_EQ(plugin.RemoveServer(&server.handle), RV_OK);
  }
  // Checked once, after all rows: an error logged by any plug-in during loading, adding or
  // removing fails the test as a whole.
  EXPECT_TRUE(ErrorEntries().empty());
}
