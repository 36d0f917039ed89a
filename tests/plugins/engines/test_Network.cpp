// Replies of every Quake-engine dialect, well-formed and malformed, parsed
// from literal bytes into the live data (no sockets).
#include "QuakeTables.h"

#include "quake/IlmeniteNetwork.h"
#include "quake/Network.h"
#include "quake/Q2Network.h"
#include "quake/QWNetwork.h"
#include "quake/SoldierNetwork.h"
#include "support/FakeServerSettings.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <climits>
#include <memory>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_Network {

using namespace quake;

namespace {

// The five reply dialects; Make builds the network class for each.
enum class Dialect { Quake3, Quake2, QuakeWorld, Soldier, Ilmenite };

// All five classes take the same settings, data and 5. The nullptr after the switch is reached
// only for a value outside the enum.
std::unique_ptr<Network> Make(Dialect dialect, IRVServerSettings* settings, IRVServerData* data) {
  switch (dialect) {
    case Dialect::Quake3: return std::make_unique<Network>(settings, data, 5);
    case Dialect::Quake2: return std::make_unique<Q2Network>(settings, data, 5);
    case Dialect::QuakeWorld: return std::make_unique<QWNetwork>(settings, data, 5);
    case Dialect::Soldier: return std::make_unique<SoldierNetwork>(settings, data, 5);
    case Dialect::Ilmenite: return std::make_unique<IlmeniteNetwork>(settings, data, 5);
  }
  return nullptr;
}

// QuakeWorld and Ilmenite have their own user columns: eight for QuakeWorld, and a team column
// added for Ilmenite. The other three dialects share the Quake 3 columns.
const std::vector<std::wstring>& ColumnsOf(Dialect dialect) {
  if (dialect == Dialect::QuakeWorld) return kQuakeWorldColumns;
  if (dialect == Dialect::Ilmenite) return kIlmeniteColumns;
  return kQuake3Columns;
}

// Everything one parse leaves behind, copied out after the update ends so each test compares plain
// values.
struct Parsed {
  int result = 0;
  Rows rules;
  Rows users;
  std::wstring error;
  std::wstring serverName;
  std::wstring map;
  int maxUsers = 0;
  int numUsers = 0;
};

// Each call builds fresh data and settings, so no rows pass from one case to the next. The tables
// are defined before the network is made, and ParseReply runs between BeginUpdate and EndUpdate.
// Everything is read after EndUpdate, and the map is read through GetAuxStatus.
Parsed Parse(Dialect dialect, const std::string& reply) {
  FakeServerData data;
  FakeServerSettings settings;
  DefineQuakeTables(data, ColumnsOf(dialect));
  auto network = Make(dialect, &settings, &data);
  data.BeginUpdate();
  Parsed parsed;
  parsed.result = network->ParseReply(reply.data(), static_cast<int>(reply.size()));
  data.EndUpdate();
  parsed.rules = data.Rows(L"PropertiesTable");
  parsed.users = data.Rows(L"UsersTable");
  parsed.error = network->GetErrorText();
  parsed.serverName = data.GetServerName();
  parsed.map = data.GetAuxStatus();
  parsed.maxUsers = data.GetMaxUsers();
  parsed.numUsers = data.GetNumUsers();
  return parsed;
}

// sv_hostname, mapname and sv_maxclients become the name, map and slot count and are not listed as
// rules, so only g_gametype stays in the rules table. The two lines after the rules are players.
const std::string kArena =
    "\\sv_hostname\\Arena\\mapname\\q3dm17\\sv_maxclients\\16\\g_gametype\\0\n"
    "12 50 \"^1Big^7Boss\"\n"
    "3 999 \"Bot\"\n";

}  // namespace

// The colour codes in ^1Big^7Boss are dropped from the user name. Each user row is name, score,
// ping.
TEST(NetworkReply, Quake3StatusFillsNameMapCountsRulesAndPlayers) {
  const Parsed p = Parse(Dialect::Quake3, kQuake3Header + kArena);
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.serverName, L"Arena");
  EXPECT_EQ(p.map, L"q3dm17");
  EXPECT_EQ(p.maxUsers, 16);
  EXPECT_EQ(p.rules, (Rows{{L"g_gametype", L"0"}}));
  EXPECT_EQ(p.users, (Rows{{L"BigBoss", L"12", L"50"}, {L"Bot", L"3", L"999"}}));
  EXPECT_EQ(p.numUsers, 2);
  EXPECT_EQ(p.error, L"");
}

// Result 0 means the reply was refused: wrong or missing header, empty datagram, or another
// dialect's header. Result 1 means it was taken, even with no rules or players. A bad player line
// can still set the error text while the result stays 1.
TEST(NetworkReply, TableOfRepliesForEveryDialect) {
  struct Case {
    const char* what;
    Dialect dialect;
    std::string reply;
    int result;
    Rows rules;
    Rows users;
    std::wstring error;
  } cases[] = {
      {"header mismatch", Dialect::Quake3, std::string("\xFF\xFF\xFF\xFFstatusRespons", 18), 0, {}, {}, L""},
      {"another dialect's reply", Dialect::Quake3, kQuake2Header + "\\a\\b\n", 0, {}, {}, L""},
      {"empty datagram", Dialect::Quake3, "", 0, {}, {}, L""},
      {"header alone", Dialect::Quake3, kQuake3Header, 1, {}, {}, L""},
      {"rules only", Dialect::Quake3, kQuake3Header + "\\a\\1\\b\\2\n", 1,
       {{L"a", L"1"}, {L"b", L"2"}}, {}, L""},
      {"rules without a line end", Dialect::Quake3, kQuake3Header + "\\a\\1", 1, {{L"a", L"1"}}, {}, L""},
      {"key n is not a rule", Dialect::Quake3,
       kQuake3Header + "\\n\\x\\hostname\\H\\map\\m\\maxclients\\4\\k\\v\n", 1, {{L"k", L"v"}}, {}, L""},
      {"three numbers", Dialect::Quake3, kQuake3Header + "\\a\\1\n5 40 2 \"Name\"\n", 1,
       {{L"a", L"1"}}, {{L"Name", L"5", L"40"}}, L""},
      {"unquoted name keeps the row and stops", Dialect::Quake3,
       kQuake3Header + "\\a\\1\n7 60 Word\n3 9 \"Later\"\n", 1, {{L"a", L"1"}}, {{L"", L"7", L"60"}}, L""},
      {"letters only", Dialect::Quake3, kQuake3Header + "\\a\\1\nabc\n", 1, {{L"a", L"1"}}, {},
       L"Error: Malformed Packet"},
      {"name with a backslash ends the value there", Dialect::Quake3,
       kQuake3Header + "\\a\\1\n3 9 \"x\\y\"\n", 1, {{L"a", L"1\n3 9 \"x"}}, {}, L""},
      {"embedded NUL ends the text", Dialect::Quake3,
       kQuake3Header + "\\a\\1\n3 9 \"P\"\n" + std::string(1, '\0') + "garbage\n", 1, {{L"a", L"1"}},
       {{L"P", L"3", L"9"}}, L""},
      {"8-bit text", Dialect::Quake3, kQuake3Header + "\\motd\\caf\xE9\n1 2 \"\xC2\xEF\xF4\"\n", 1,
       {{L"motd", L"caf\u00E9"}}, {{L"Bot", L"1", L"2"}}, L""},
      {"quake 2", Dialect::Quake2, kQuake2Header + "\\hostname\\Q2\\gamedir\\ctf\n4 30 \"Ann\"\n", 1,
       {{L"gamedir", L"ctf"}}, {{L"Ann", L"4", L"30"}}, L""},
      {"quake 2 print without the backslash", Dialect::Quake2, kQuake2Header + "hostname\\Q2\n", 0,
       {}, {}, L""},
      {"quakeworld with its closing NUL", Dialect::QuakeWorld,
       kQuakeWorldHeader + "\\hostname\\QW\\*version\\2.40\n"
                           "12 25 83 60 \"Player\" \"base\" 4 13\n"
                           "3 0 3700 999 \"\x10" "b\x11" "ot\" \"\" -1 16\n" + std::string(1, '\0'), 1,
       {{L"*version", L"2.40"}},
       {{L"Player", L"25", L"60", L"01:23", L"base", L"Red", L"Blue", L"12"},
        {L"[b]ot", L"0", L"999", L"01:40", L"", L"None", L"None", L"3"}}, L""},
      {"quakeworld negative time shows as zero", Dialect::QuakeWorld,
       kQuakeWorldHeader + "\\a\\1\n1 2 -61 4 \"P\" \"s\" 1 1\n", 1, {{L"a", L"1"}},
       {{L"P", L"2", L"4", L"00:00", L"s", L"Brown", L"Brown", L"1"}}, L""},
      {"quakeworld three numbers", Dialect::QuakeWorld, kQuakeWorldHeader + "\\a\\1\n1 2 3\n", 1,
       {{L"a", L"1"}}, {}, L"Error: Malformed Packet"},
      {"quakeworld line cut after the name", Dialect::QuakeWorld,
       kQuakeWorldHeader + "\\a\\1\n1 2 3 4 \"P\"", 1, {{L"a", L"1"}},
       {{L"P", L"2", L"4", L"00:03", L"", L"", L"", L"1"}}, L""},
      {"quakeworld without colours", Dialect::QuakeWorld,
       kQuakeWorldHeader + "\\a\\1\n1 2 3 4 \"P\" \"s\"\n5 6 7 8 \"Q\" \"t\" 1 1\n", 1, {{L"a", L"1"}},
       {{L"P", L"2", L"4", L"00:03", L"s", L"", L"", L"1"}}, L""},
      {"soldier: user key ends the rules", Dialect::Soldier,
       kQuake2Header + "\\n\\1\\user1\\x\\7 60 \"Ann\"\n3 9 \"Bo\"\n", 1, {{L"n", L"1"}},
       {{L"Ann", L"7", L"60"}, {L"Bo", L"3", L"9"}}, L""},
      {"soldier: ./user key", Dialect::Soldier, kQuake2Header + "\\a\\1\\./user\\x\n7 60 \"Ann\"\n", 1,
       {{L"a", L"1"}}, {{L"Ann", L"7", L"60"}}, L""},
      {"soldier: user value ends the reply", Dialect::Soldier, kQuake2Header + "\\a\\1\\user\\x\n", 1,
       {{L"a", L"1"}}, {}, L""},
      {"ilmenite: team", Dialect::Ilmenite, kQuake3Header + "\\a\\1\n10 50 2 \"Ann\"\n4 5 \"Bo\"\n", 1,
       {{L"a", L"1"}}, {{L"Ann", L"10", L"50", L"2"}, {L"Bo", L"4", L"5", L""}}, L""},
  };
  // SCOPED_TRACE names the case in every failure, since all cases share these checks.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Parsed p = Parse(c.dialect, c.reply);
    EXPECT_EQ(p.result, c.result);
    EXPECT_EQ(p.rules, c.rules);
    EXPECT_EQ(p.users, c.users);
    EXPECT_EQ(p.error, c.error);
    // The user count is compared only when the reply was taken. On a refusal nothing is filled, so
    // the count would prove nothing.
    if (c.result == 1) {
      EXPECT_EQ(p.numUsers, static_cast<int>(c.users.size()));
    }
  }
}

// Quake 3 and Ilmenite send getstatus, and the other three send status, each after four 0xFF
// bytes. One data and settings pair serves all five, because only the query text is read.
TEST(NetworkReply, RequestsOfTheDialects) {
  FakeServerData data;
  FakeServerSettings settings;
  const std::string q3("\xFF\xFF\xFF\xFFgetstatus\n", 14), q2("\xFF\xFF\xFF\xFFstatus\n", 11);
  for (auto [dialect, request] : {std::pair{Dialect::Quake3, q3}, {Dialect::Ilmenite, q3},
                                  {Dialect::Quake2, q2}, {Dialect::Soldier, q2},
                                  {Dialect::QuakeWorld, q2}}) {
    std::string query;
    Make(dialect, &settings, &data)->GetQuery(query);
    EXPECT_EQ(query, request);
  }
}

// Sixteen names for 0 to 15, with 13, 14 and 15 all "Blue". Any other value, the int limits
// included, gives "None".
TEST(NetworkReply, QuakeWorldColourNames) {
  const char* expected[] = {"White",  "Brown",     "Lavender", "Khaki", "Red",    "Lt Brown",
                            "Peach",  "Lt Peach",  "Purple",   "Dk Purple", "Tan", "Green",
                            "Yellow", "Blue",      "Blue",     "Blue"};
  for (int c = 0; c < 16; ++c) EXPECT_STREQ(QWNetwork::ColorName(c), expected[c]);
  for (int c : {16, -1, INT_MIN, INT_MAX}) EXPECT_STREQ(QWNetwork::ColorName(c), "None");
}

// Every cut of a reply, and every byte changed, parses without reading
// outside the datagram (the sanitizers and the fuzz target see to the rest).
TEST(NetworkReply, CutAndCorruptedRepliesStayBounded) {
  // Each reply holds at least one player (checked below), so the bound on cut replies is not met
  // trivially.
  const std::string replies[] = {
      kQuake3Header + kArena,
      kQuakeWorldHeader + "\\hostname\\QW\n12 25 83 60 \"Player\" \"base\" 4 13\n",
      kQuake2Header + "\\n\\1\\user1\\x\\7 60 \"Ann\"\n"};
  const Dialect dialects[] = {Dialect::Quake3, Dialect::QuakeWorld, Dialect::Soldier};
  for (int d = 0; d < 3; ++d) {
    const std::string& reply = replies[d];
    const Parsed whole = Parse(dialects[d], reply);
    ASSERT_FALSE(whole.users.empty()) << d;
    // The count of line ends bounds the players; one more is allowed because a replaced byte may
    // itself be a line end.
    const auto lines = static_cast<std::size_t>(std::count(reply.begin(), reply.end(), '\n'));
    // Every length from zero to the whole reply, both ends included.
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
      // A copy of exactly this size, so that reading past it is caught.
      const std::unique_ptr<char[]> bytes(new char[cut ? cut : 1]);
      std::copy(reply.begin(), reply.begin() + static_cast<long>(cut), bytes.get());
      FakeServerData data;
      FakeServerSettings settings;
      DefineQuakeTables(data, ColumnsOf(dialects[d]));
      auto network = Make(dialects[d], &settings, &data);
      data.BeginUpdate();
      network->ParseReply(bytes.get(), static_cast<int>(cut));
      data.EndUpdate();
      // A cut reply shows no more than the whole one did.
      EXPECT_LE(data.Rows(L"UsersTable").size(), whole.users.size()) << cut;
      EXPECT_LE(data.Rows(L"PropertiesTable").size(), whole.rules.size()) << cut;
    }
    for (std::size_t at = 0; at < reply.size(); ++at) {
      // Each replacement is a byte the readers treat specially: terminator, rule separator, quote,
      // line end, colour code, digit.
      for (char replaced : {'\0', '\\', '"', '\n', '^', '9'}) {
        std::string bad = reply;
        bad[at] = replaced;
        const Parsed p = Parse(dialects[d], bad);
        // One player a line at most, whatever the byte did.
        EXPECT_LE(p.users.size(), lines + 1) << at;
      }
    }
  }
}

}  // namespace test_Network
