/*
 * Tests for the GameSpy-1 reply parser, which walks each datagram's backslash-separated key and
 * value pairs into a server data object. Known keys set the name, map and counts. A player key
 * starts a row in the users table, and the pairs after it fill that row's cells. Other keys become
 * rules, and game hooks can take keys, choose the reported count or set the first player index.
 * Feed parses datagrams as the packets of one query between BeginUpdate and EndUpdate and gathers
 * the outcome, so tests can compare whole results across splits, value modes, and malformed, large
 * or non-ASCII input.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "RVHostApi/RVServerState.h"
#include "RVServices/RVTable.h"
#include "gamespy1/ReplyParser.h"
#include "support/FakeServerData.h"
#include "win/text.h"

// A namespace of its own: the folder's test files compile as one unit.
namespace test_ReplyParser {

namespace {

using gamespy1::PlayerValueMode;
using gamespy1::ReplyParser;
using gamespy1::ReplyValues;
using Rows = std::vector<std::vector<std::wstring>>;
using namespace std::string_literals;

const std::wstring kUsers = L"UsersTable";
const std::wstring kRules = L"PropertiesTable";

// A key whose HandleKey returns true is kept from the parser entirely: it sets no value and adds
// no rule.
struct Hooks final : gamespy1::ReplyHooks {
  std::set<std::string> consumed;
  bool reportedCount = false;
  int firstIndex = 0;
  std::vector<std::string> seen;

  bool HandleKey(const char* key, const char* value) override {
    seen.push_back(std::string(key) + "=" + value);
    // Every pair is recorded in seen, in the order offered, before the consumed check.
    return consumed.count(key) != 0;
  }
  bool UseReportedPlayerCount() override { return reportedCount; }
  int GetFirstPlayerIndex() override { return firstIndex; }
};

// Defaulted equality lets the split test compare every field of two parses at once.
struct Outcome {
  int result = 0;
  Rows users;
  Rows rules;
  std::wstring serverName;
  std::wstring aux;
  int maxUsers = 0;
  int numUsers = 0;
  int state = 0;
  bool operator==(const Outcome&) const = default;
};

// Lets gtest print rows and outcomes readably when a comparison fails; wide text is shown as
// UTF-8.
std::ostream& operator<<(std::ostream& out, const Rows& rows) {
  for (const auto& row : rows) {
    out << "[";
    for (const auto& cell : row) out << '"' << win::WideToUtf8(cell) << "\" ";
    out << "]";
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "result " << o.result << ", users " << o.users << ", rules " << o.rules
             << ", name \"" << win::WideToUtf8(o.serverName) << "\", aux \""
             << win::WideToUtf8(o.aux) << "\", max " << o.maxUsers << ", users " << o.numUsers
             << ", state " << o.state;
}

// Parses the datagrams as packets 1, 2, ... of one query into fresh tables
// (no "UsersTable" when columns is empty).
Outcome Feed(const std::vector<std::string>& datagrams, const std::vector<std::wstring>& columns,
             PlayerValueMode mode = PlayerValueMode::ToNextBackslash, Hooks* hooks = nullptr) {
  FakeServerData data;
  // With no users table, player rows have nowhere to go.
  if (!columns.empty()) data.DefineTable(kUsers, columns);
  data.DefineTable(kRules, {L"Name", L"Value"});
  // Used when no hooks are given: it consumes nothing, does not report the count, and starts
  // players at index 0.
  Hooks plain;
  ReplyParser parser(mode);
  ReplyValues values;
  Outcome out;
  data.BeginUpdate();
  // Packets are numbered from 1, and the outcome keeps only the last Parse's result.
  for (std::size_t i = 0; i < datagrams.size(); ++i)
    out.result =
        parser.Parse(datagrams[i], static_cast<int>(i + 1), hooks ? *hooks : plain, data, values);
  data.EndUpdate();
  out.users = data.Rows(kUsers);
  out.rules = data.Rows(kRules);
  out.serverName = data.GetServerName();
  out.aux = data.GetAuxStatus();
  out.maxUsers = data.GetMaxUsers();
  out.numUsers = data.GetNumUsers();
  out.state = data.GetState();
  // What the parser reports in ReplyValues must match what it wrote to the data object.
  EXPECT_EQ(values.serverName, out.serverName);
  EXPECT_EQ(values.maxPlayers, out.maxUsers);
  EXPECT_EQ(values.playerCount, out.numUsers);
  return out;
}

const std::vector<std::wstring> kNameScore = {L"Name", L"Score"};
// One pair per element, so Join can cut the reply at any pair boundary.
const std::vector<std::string> kExamplePairs = {
    "\\hostname\\My Server", "\\mapname\\DM-Deck", "\\numplayers\\2", "\\maxplayers\\16",
    "\\player_0\\Ann",       "\\frags_0\\5",       "\\player_1\\Bo",  "\\frags_1\\3"};

// Concatenates pairs from index from up to, but not including, to.
std::string Join(const std::vector<std::string>& pairs, std::size_t from, std::size_t to) {
  std::string text;
  for (std::size_t i = from; i < to; ++i) text += pairs[i];
  return text;
}

TEST(ReplyParser, StatusReplyFillsNameMapCountsRulesAndPlayers) {
  const Outcome out = Feed({Join(kExamplePairs, 0, kExamplePairs.size())}, kNameScore);
  EXPECT_EQ(out.result, gamespy1::REPLY_COMPLETE);
  EXPECT_EQ(out.serverName, L"My Server");
  EXPECT_EQ(out.aux, L"DM-Deck");
  EXPECT_EQ(out.maxUsers, 16);
  EXPECT_EQ(out.numUsers, 2);
  // With the default hooks the state equals the count of player rows.
  EXPECT_EQ(out.state, 2);
  EXPECT_EQ(out.rules, (Rows{{L"hostname", L"My Server"},
                             {L"mapname", L"DM-Deck"},
                             {L"numplayers", L"2"},
                             {L"maxplayers", L"16"}}));
  // frags values fill the Score column, and player keys never show up as rules.
  EXPECT_EQ(out.users, (Rows{{L"Ann", L"5"}, {L"Bo", L"3"}}));
}

// A reply split over datagrams at any pair boundaries gives the same data:
// rows continue after the earlier datagrams' rows, and a row split between
// two datagrams keeps filling the same row.
TEST(ReplyParser, EverySplitOfAReplyGivesTheSameResult) {
  // Pairs for ToTeamKey mode, where the team key marks the end of a name.
  const std::vector<std::string> teamPairs = {"\\hostname\\X", "\\player_0\\Ann", "\\team_0\\Red",
                                              "\\player_1\\Bo", "\\team_1\\Blue"};
  const struct {
    PlayerValueMode mode;
    const std::vector<std::string>& pairs;
  } replies[] = {{PlayerValueMode::ToNextBackslash, kExamplePairs},
                 {PlayerValueMode::ToFragsKey, kExamplePairs},
                 {PlayerValueMode::ToTeamKey, teamPairs}};
  for (const auto& reply : replies) {
    const std::size_t n = reply.pairs.size();
    const Outcome whole = Feed({Join(reply.pairs, 0, n)}, kNameScore, reply.mode);
    // Makes sure the whole reply really has rows, so an empty split result could not match by
    // chance.
    ASSERT_EQ(whole.users.size(), 2u);
    // Bit i of cuts set: a datagram ends after pair i.
    for (unsigned cuts = 0; cuts < (1u << (n - 1)); ++cuts) {
      std::vector<std::string> datagrams;
      std::size_t start = 0;
      for (std::size_t i = 0; i < n; ++i) {
        // The last pair always closes a datagram, whatever the bits say.
        if (i + 1 == n || (cuts >> i & 1u)) {
          datagrams.push_back(Join(reply.pairs, start, i + 1));
          start = i + 1;
        }
      }
      ASSERT_EQ(Feed(datagrams, kNameScore, reply.mode), whole) << "cuts " << cuts;
    }
  }
}

// In ToFragsKey and ToTeamKey modes, a player's name runs up to the next marker key;
// "\player_0\Bob\ping_0\50\frags_0\3" gives the name "Bob\ping_0\50" with score 3.
TEST(ReplyParser, PairsTextAndMalformedInput) {
  struct Case {
    std::string text;
    std::vector<std::wstring> columns;
    PlayerValueMode mode;
    int result;
    Rows users;
    Rows rules;
  } cases[] = {
      // A key after the players fills the current row while cells remain.
      {"\\player_0\\Ann\\gametype\\CTF",
       kNameScore,
       PlayerValueMode::ToNextBackslash,
       1,
       {{L"Ann", L"CTF"}},
       {}},
      {"\\player_0\\Ann\\gametype\\CTF",
       {L"Name"},
       PlayerValueMode::ToNextBackslash,
       1,
       {{L"Ann"}},
       {{L"gametype", L"CTF"}}},
      // Rows with other numbers of cells than the first player's.
      {Join(kExamplePairs, 0, kExamplePairs.size() - 1),
       kNameScore,
       PlayerValueMode::ToNextBackslash,
       -8,
       {{L"Ann", L"5"}, {L"Bo", L""}},
       {{L"hostname", L"My Server"},
        {L"mapname", L"DM-Deck"},
        {L"numplayers", L"2"},
        {L"maxplayers", L"16"}}},
      {"\\player_0\\A\\frags_0\\1\\player_1\\B\\frags_1\\2\\ping_1\\3",
       {L"Name", L"Score", L"Ping"},
       PlayerValueMode::ToNextBackslash,
       -8,
       {{L"A", L"1", L""}, {L"B", L"2", L"3"}},
       {}},
      // An empty value at the very end drops its pair; inside it is empty.
      {"\\hostname\\X\\mapname\\",
       kNameScore,
       PlayerValueMode::ToNextBackslash,
       1,
       {},
       {{L"hostname", L"X"}}},
      {"\\a\\\\b\\c",
       kNameScore,
       PlayerValueMode::ToNextBackslash,
       1,
       {},
       {{L"a", L""}, {L"b", L"c"}}},
      // "final" ends the datagram.
      {"\\a\\1\\final\\\\b\\2",
       kNameScore,
       PlayerValueMode::ToNextBackslash,
       1,
       {},
       {{L"a", L"1"}}},
      // Player keys need a digit after "player_"; the numbers play no part.
      {"\\player_x\\Bob\\player_\\Al",
       kNameScore,
       PlayerValueMode::ToNextBackslash,
       1,
       {},
       {{L"player_x", L"Bob"}, {L"player_", L"Al"}}},
      {"\\player_0\\A\\player_0\\B\\player_99999999999999999\\C",
       kNameScore,
       PlayerValueMode::ToNextBackslash,
       1,
       {{L"A", L""}, {L"B", L""}, {L"C", L""}},
       {}},
      // Text ends at a NUL.
      {"\\a\\1\0\\b\\2"s, kNameScore, PlayerValueMode::ToNextBackslash, 1, {}, {{L"a", L"1"}}},
      {"", kNameScore, PlayerValueMode::ToNextBackslash, 1, {}, {}},
      {"\\", kNameScore, PlayerValueMode::ToNextBackslash, 1, {}, {}},
      {"\\\\\\\\", kNameScore, PlayerValueMode::ToNextBackslash, 1, {}, {{L"", L""}}},
      {"key", kNameScore, PlayerValueMode::ToNextBackslash, 1, {}, {}},
      {"\\key", kNameScore, PlayerValueMode::ToNextBackslash, 1, {}, {}},
      {"\\key\\", kNameScore, PlayerValueMode::ToNextBackslash, 1, {}, {}},
      {"\\player_0\\", kNameScore, PlayerValueMode::ToNextBackslash, 1, {}, {}},
      // Look-ahead builds: names may hold backslashes up to the marker key.
      {"\\player_0\\Bob", kNameScore, PlayerValueMode::ToFragsKey, 1, {{L"Bob", L""}}, {}},
      {"\\player_0\\Bob\\x", kNameScore, PlayerValueMode::ToFragsKey, 1, {{L"Bob\\x", L""}}, {}},
      {"\\player_3\\A\\B\\frags_3\\7",
       kNameScore,
       PlayerValueMode::ToFragsKey,
       1,
       {{L"A\\B", L"7"}},
       {}},
      {"\\player_0\\Bob\\ping_0\\50\\frags_0\\3",
       kNameScore,
       PlayerValueMode::ToFragsKey,
       1,
       {{L"Bob\\ping_0\\50", L"3"}},
       {}},
      {"\\player_0\\Bob\\\\frags_0\\3",
       kNameScore,
       PlayerValueMode::ToFragsKey,
       1,
       {{L"Bob\\", L"3"}},
       {}},
      {"\\player_0\\Bob\\frags_", kNameScore, PlayerValueMode::ToFragsKey, 1, {{L"Bob", L""}}, {}},
      // The look-ahead does not test for the digit.
      {"\\player_x\\A\\B\\frags_0\\1",
       kNameScore,
       PlayerValueMode::ToFragsKey,
       1,
       {},
       {{L"player_x", L"A\\B"}, {L"frags_0", L"1"}}},
      {"\\player_0\\A\\team_\\x\\team_1\\Red",
       {L"Name", L"Team"},
       PlayerValueMode::ToTeamKey,
       1,
       {{L"A\\team_\\x", L"Red"}},
       {}},
      {"\\player_0\\A\\frags_0\\1",
       {L"Name", L"Team"},
       PlayerValueMode::ToTeamKey,
       1,
       {{L"A\\frags_0\\1", L""}},
       {}},
  };
  for (const Case& c : cases) {
    const Outcome out = Feed({c.text}, c.columns, c.mode);
    EXPECT_EQ(out.result, c.result) << c.text;
    EXPECT_EQ(out.users, c.users) << c.text;
    EXPECT_EQ(out.rules, c.rules) << c.text;
    // The default hooks do not report a count, so the user count is the number of rows made.
    EXPECT_EQ(out.numUsers, static_cast<int>(c.users.size())) << c.text;
  }
}

TEST(ReplyParser, PlayerCountFromRowsOrAsReported) {
  const std::string text = "\\numplayers\\5\\player_0\\A\\player_1\\B\\player_2\\C";
  // numplayers says 5, but the count is the 3 rows.
  EXPECT_EQ(Feed({text}, kNameScore).numUsers, 3);
  Hooks reported;
  reported.reportedCount = true;
  const Outcome out = Feed({text}, kNameScore, PlayerValueMode::ToNextBackslash, &reported);
  // Reported count: count and state are 5 while only three rows exist.
  EXPECT_EQ(out.numUsers, 5);
  EXPECT_EQ(out.state, 5);
  EXPECT_EQ(out.users.size(), 3u);

  // Counts from the reply are never negative (a negative state would read
  // as down or up) and saturate instead of overflowing.
  const Outcome odd = Feed({"\\numplayers\\-3\\maxplayers\\99999999999999999999"}, kNameScore,
                           PlayerValueMode::ToNextBackslash, &reported);
  // -3 is clamped to 0.
  EXPECT_EQ(odd.numUsers, 0);
  EXPECT_EQ(odd.state, 0);
  // A max too large for int saturates.
  EXPECT_EQ(odd.maxUsers, INT_MAX);
}

TEST(ReplyParser, WithoutUsersTablePlayersAreDroppedAndLaterKeysAreRules) {
  const std::string text = "\\numplayers\\4\\player_0\\A\\frags_0\\1\\player_1\\B\\frags_1\\2";
  Hooks reported;
  reported.reportedCount = true;
  // Player names are dropped, the frags keys after them become rules, and the reported count of 4
  // still holds.
  const Outcome out = Feed({text}, {}, PlayerValueMode::ToNextBackslash, &reported);
  EXPECT_EQ(out.result, gamespy1::REPLY_COMPLETE);
  EXPECT_EQ(out.numUsers, 4);
  EXPECT_EQ(out.rules, (Rows{{L"numplayers", L"4"}, {L"frags_0", L"1"}, {L"frags_1", L"2"}}));
  EXPECT_TRUE(out.users.empty());
}

TEST(ReplyParser, GameHooksSeeEveryPairAndChooseTheFirstPlayer) {
  Hooks hooks;
  hooks.consumed = {"hostname"};
  const Outcome out = Feed({"\\hostname\\X\\gamever\\1.2\\player_0\\A"}, kNameScore,
                           PlayerValueMode::ToNextBackslash, &hooks);
  // The hooks see every pair, hostname included, even though it is then taken from the parser.
  EXPECT_EQ(hooks.seen, (std::vector<std::string>{"hostname=X", "gamever=1.2", "player_0=A"}));
  EXPECT_EQ(out.serverName, L"");
  EXPECT_EQ(out.rules, (Rows{{L"gamever", L"1.2"}}));

  // Rows are compared with the first player's: player_1 when the list
  // starts at player_1, else player_0.
  const std::string fromOne = "\\player_1\\A\\frags_1\\1\\player_2\\B\\frags_2\\2";
  // With the default first index 0, the rows are compared against player_0, which is absent here,
  // and the result is uneven rows.
  EXPECT_EQ(Feed({fromOne}, kNameScore).result, gamespy1::REPLY_UNEVEN_ROWS);
  Hooks startAtOne;
  startAtOne.firstIndex = 1;
  EXPECT_EQ(Feed({fromOne}, kNameScore, PlayerValueMode::ToNextBackslash, &startAtOne).result,
            gamespy1::REPLY_COMPLETE);
}

TEST(ReplyParser, LaterDatagramsAfterFinalAreParsedAndPacketOneStartsAfresh) {
  // The rest of the first datagram after "final" is dropped, but the next datagram is still
  // parsed.
  EXPECT_EQ(Feed({"\\a\\1\\final\\\\b\\2", "\\c\\3"}, kNameScore).rules,
            (Rows{{L"a", L"1"}, {L"c", L"3"}}));

  // Packet 1 of the next query: keys are rules again until a player key.
  FakeServerData data;
  data.DefineTable(kUsers, kNameScore);
  data.DefineTable(kRules, {L"Name", L"Value"});
  ReplyParser parser;
  ReplyValues values;
  Hooks hooks;
  data.BeginUpdate();
  // Leaves A's row open in the users table.
  parser.Parse("\\player_0\\A", 1, hooks, data, values);
  data.ResetData(kUsers);
  // Packet 1 starts a new reply, so gametype becomes a rule instead of a cell in A's row.
  parser.Parse("\\gametype\\CTF", 1, hooks, data, values);
  data.EndUpdate();
  EXPECT_EQ(data.Rows(kRules), (Rows{{L"gametype", L"CTF"}}));
}

TEST(ReplyParser, ServerTextIsWindows1252) {
  const Outcome out = Feed({"\\hostname\\Caf\xE9 \x80\x81"}, kNameScore);
  // Byte 0xE9 reads as é and 0x80 as the euro sign, while 0x81 is kept as U+0081.
  EXPECT_EQ(out.serverName, L"Caf\u00e9 \u20ac\u0081");
}

TEST(ReplyParser, LargeHostileDatagramsEndNormally) {
  constexpr std::size_t size = 65000;
  const std::string backslashes(size, '\\');
  std::string pairs;
  while (pairs.size() < size) pairs += "\\player_0\\";
  std::string keys;
  while (keys.size() < size) keys += "\\k\\v";
  for (PlayerValueMode mode : {PlayerValueMode::ToNextBackslash, PlayerValueMode::ToFragsKey}) {
    // Only backslashes: the pairs have empty keys, at most one rule per two bytes.
    const Outcome empty = Feed({backslashes}, kNameScore, mode);
    EXPECT_FALSE(empty.rules.empty());
    EXPECT_LE(empty.rules.size(), size / 2);
    // Repeated player keys with empty values still end with a complete result.
    const Outcome players = Feed({pairs}, kNameScore, mode);
    EXPECT_EQ(players.result, gamespy1::REPLY_COMPLETE);
    // 16,250 pairs: as many rows as the rules table takes.
    static_assert(size / 4 > static_cast<std::size_t>(RVTable::kMaxRows));
    EXPECT_EQ(Feed({keys}, kNameScore, mode).rules.size(), static_cast<std::size_t>(RVTable::kMaxRows));
  }
}

}  // namespace

}  // namespace test_ReplyParser
