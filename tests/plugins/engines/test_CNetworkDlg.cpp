// The Half-Life protocol of the query engine on literal replies: what each
// reply writes, which replies are refused (and then write nothing), the
// requests, and the engine's time helpers.
#include "halflife/CNetworkDlg.h"
#include "peers/A2SScript.h"
#include "plugins/engines/FedEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_CNetworkDlg {

using halflife::CNetworkDlg;
using S = A2SScript;

namespace {

using Fed = FedEngine<CNetworkDlg>;

// The info reply reports 5 of 12 players and protocol 47; its address, directory, description and
// protocol become the four info rows of kInfoRows.
const std::string kInfo =
    S::HalfLifeInfo("10.0.0.5:27015", "HL Box", "crossfire", "valve", "Half-Life", 5, 12, 47);
// The play times are cut to whole seconds: 3725.9 gives 01:02:05 (1 h, 2 min, 5 s), and 59.0 gives
// 00:00:59.
const std::string kPlayers = S::Players({{1, "Ann", 10, 3725.9f}, {2, "Bo", -3, 59.0f}});
const std::string kRules = S::RulesReply({{"mp_timelimit", "30"}, {"sv_gravity", "800"}});

const Rows kInfoRows = {{L"Address", L"10.0.0.5:27015"},
                        {L"Game Directory", L"valve"},
                        {L"Game Description", L"Half-Life"},
                        {L"Protocol Version", L"47"}};

}  // namespace

TEST(HalfLifeReplies, WellFormedRepliesFillTheQuery) {
  Fed fed;
  fed.Feed(kInfo);
  EXPECT_TRUE(fed.engine.InfoReceived());
  EXPECT_EQ(fed.engine.GetServerName(), L"HL Box");
  EXPECT_EQ(fed.engine.GetMap(), L"crossfire");
  EXPECT_EQ(fed.engine.GetNumPlayers(), 5) << "from the info reply until the players reply comes";
  EXPECT_EQ(fed.engine.GetMaxPlayers(), 12);
  EXPECT_EQ(fed.engine.GetInfoRows(), 4);

  fed.Feed(kPlayers);
  EXPECT_TRUE(fed.engine.PlayersReceived());
  EXPECT_EQ(fed.engine.GetNumPlayers(), 2);
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"10", L"01:02:05"}, {L"Bo", L"-3", L"00:00:59"}}));

  fed.Feed(kRules);
  EXPECT_TRUE(fed.engine.RulesReceived());
  Rows expected = kInfoRows;
  expected.push_back({L"mp_timelimit", L"30"});
  expected.push_back({L"sv_gravity", L"800"});
  EXPECT_EQ(fed.Properties(), expected);

  // A late second answer of each kind is not taken again.
  fed.Feed(kInfo);
  fed.Feed(kPlayers);
  fed.Feed(kRules);
  // Still two users and six properties, so a repeated reply neither adds rows nor replaces them.
  EXPECT_EQ(fed.Users().size(), 2u);
  EXPECT_EQ(fed.Properties(), expected);
}

// The info reply comes second here, yet the count of 2 from the players reply stays; only the
// maximum of 12 is taken from the info.
TEST(HalfLifeReplies, PlayersReplyCountWinsWhateverTheOrder) {
  Fed fed;
  fed.Feed(kPlayers);
  fed.Feed(kInfo);
  EXPECT_EQ(fed.engine.GetNumPlayers(), 2);
  EXPECT_EQ(fed.engine.GetMaxPlayers(), 12);
}

TEST(HalfLifeReplies, PlayerRecords) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each case gives whether the reply is taken, the player count the engine then reports and the
  // rows it writes; the count can exceed the rows when the reply ends early at a record boundary.
  struct Case {
    const char* what;
    std::string reply;
    bool taken;
    int count;
    Rows rows;
  } cases[] = {
      {"index 40 is the name's first character",
       S::Players({{40, "x", 1, 1.0f}}),
       true,
       1,
       {{L"(x", L"1", L"00:00:01"}}},
      {"index 32 is skipped",
       S::Players({{32, "Ann", 1, 1.0f}}),
       true,
       1,
       {{L"Ann", L"1", L"00:00:01"}}},
      {"no index byte", S::Players({{-1, "Zed", 7, 0.5f}}), true, 1, {{L"Zed", L"7", L"00:00:00"}}},
      {"hours beyond two digits",
       S::Players({{0, "Old", 0, 360000.0f}}),
       true,
       1,
       {{L"Old", L"0", L"100:00:00"}}},
      {"garbage times",
       S::Players({{0, "N", 0, nan}, {1, "M", 0, -5.0f}, {2, "B", 0, 1e30f}}),
       true,
       3,
       {{L"N", L"0", L"00:00:00"}, {L"M", L"0", L"00:00:00"}, {L"B", L"0", L"596523:14:07"}}},
      {"ends at a record boundary before the count",
       S::Players(3, {{0, "A", 1, 1.0f}}),
       true,
       3,
       {{L"A", L"1", L"00:00:01"}}},
      {"no players", S::Players({}), true, 0, {}},
      {"Latin-1 name",
       S::Players({{0, "J\xF6rg", 1, 1.0f}}),
       true,
       1,
       {{L"J\u00F6rg", L"1", L"00:00:01"}}},
      {"cut inside the score", S::Players({{1, "Ann", 10, 1.0f}}).substr(0, 13), false, 0, {}},
      {"cut inside the time", S::Players({{1, "Ann", 10, 1.0f}}).substr(0, 18), false, 0, {}},
      {"name without its end", S::Header('D') + S::Byte(1) + S::Byte(1) + "Ann", false, 0, {}},
      {"no count", S::Header('D'), false, 0, {}},
  };
  // A fresh engine for each case, so no case sees rows or received flags left by the one before
  // it.
  for (const Case& c : cases) {
    Fed fed;
    fed.Feed(c.reply);
    EXPECT_EQ(fed.engine.PlayersReceived(), c.taken) << c.what;
    EXPECT_EQ(fed.engine.GetNumPlayers(), c.count) << c.what;
    EXPECT_EQ(fed.Users(), c.rows) << c.what;
  }
}

// The count of pairs announced decides this: fewer pairs refuse the reply, while extra pairs are
// dropped.
TEST(HalfLifeReplies, Rules) {
  struct Case {
    const char* what;
    std::string reply;
    bool taken;
    Rows rows;
  } cases[] = {
      {"no rules is complete", S::RulesReply({}), true, {}},
      {"fewer rules than announced", S::RulesReply(3, {{"a", "1"}, {"b", "2"}}), false, {}},
      {"the last value may run to the end",
       S::Header('E') + S::Short(1) + S::Str("a") + "xyz",
       true,
       {{L"a", L"xyz"}}},
      {"a name with no value after it", S::Header('E') + S::Short(1) + S::Str("a"), false, {}},
      {"more pairs than announced: the rest is ignored",
       S::RulesReply(1, {{"a", "1"}, {"b", "2"}}),
       true,
       {{L"a", L"1"}}},
      {"no count", S::Header('E') + S::Byte(1), false, {}},
  };
  for (const Case& c : cases) {
    Fed fed;
    fed.Feed(c.reply);
    EXPECT_EQ(fed.engine.RulesReceived(), c.taken) << c.what;
    EXPECT_EQ(fed.Properties(), c.rows) << c.what;
  }
}

// Six rows are the four info rows plus the two rules of the later, whole reply.
TEST(HalfLifeReplies, ARefusedRulesReplyDoesNotBlockTheNextOne) {
  Fed fed;
  fed.Feed(kInfo);
  fed.Feed(S::RulesReply(2, {{"mp_timelimit", "30"}}));
  EXPECT_FALSE(fed.engine.RulesReceived());
  EXPECT_EQ(fed.Properties(), kInfoRows) << "nothing of the refused reply stays";
  fed.Feed(kRules);
  EXPECT_TRUE(fed.engine.RulesReceived());
  EXPECT_EQ(fed.Properties().size(), 6u);
}

// Rows follow the order the replies arrive in: both rules come first, so Address lands at index 2.
TEST(HalfLifeReplies, RulesBeforeInfo) {
  Fed fed;
  fed.Feed(kRules);
  EXPECT_TRUE(fed.engine.RulesReceived());
  fed.Feed(kInfo);
  EXPECT_EQ(fed.Properties().size(), 6u);
  EXPECT_EQ(fed.Properties()[2], (std::vector<std::wstring>{L"Address", L"10.0.0.5:27015"}));
}

// Every cut of a good reply, each in a buffer of exactly its size: refused
// whole, or taken where the reply may end (players at a record boundary, rules
// inside the last value); never a read past the datagram, never half a reply.
TEST(HalfLifeReplies, EveryCutOfEveryReply) {
  // Every proper prefix of each reply is tried, from the empty one up to one byte short of the
  // whole.
  for (const std::string& reply : {kInfo, kPlayers, kRules}) {
    for (std::size_t size = 0; size < reply.size(); ++size) {
      Fed fed;
      // Copying into a vector of exactly that size leaves no slack bytes after the datagram for a
      // read to land in.
      const std::vector<char> exact(reply.begin(), reply.begin() + static_cast<long>(size));
      fed.engine.OnDatagram(exact.data(), static_cast<int>(exact.size()));
      // No prefix of the info reply is ever accepted.
      EXPECT_FALSE(fed.engine.InfoReceived()) << size;
      if (fed.engine.PlayersReceived()) {
        EXPECT_LT(fed.Users().size(), 2u) << size;  // whole records only
      } else {
        EXPECT_TRUE(fed.Users().empty()) << size;
      }
      if (fed.engine.RulesReceived()) {
        // Only the last value may be cut, so the two rules stay and the second value is a prefix
        // of "800".
        ASSERT_EQ(fed.Properties().size(), 2u) << size;
        EXPECT_EQ(std::wstring(L"800").rfind(fed.Properties()[1][1], 0), 0u) << size;
      } else {
        EXPECT_TRUE(fed.Properties().empty()) << size;
      }
    }
  }
}

// The datagrams are too short, carry changed header bytes or a different type letter, are one part
// of a split reply, or are empty; none may be taken or write a property.
TEST(HalfLifeReplies, WhatIsNotAReply) {
  Fed fed;
  for (const std::string& datagram :
       {std::string("j"),
        std::string("j\xFF\xFF\xFF\xFF"
                    "C"),
        std::string("\xFF\xFF\xFF"), std::string("\xFE\xFF\xFF\xFF") + kInfo.substr(4),
        std::string("\xFF\xFF\xFF\xFF"
                    "I") +
            kInfo.substr(5),
        S::Split(kRules, 2)[0], std::string()})
    fed.Feed(datagram);
  EXPECT_FALSE(fed.engine.InfoReceived() || fed.engine.PlayersReceived() ||
               fed.engine.RulesReceived());
  EXPECT_TRUE(fed.Properties().empty());

  // The fixed seed keeps the 2000 noise datagrams the same on every run; they cycle through the
  // three reply letters by i % 3.
  std::mt19937 random(12345);
  for (int i = 0; i < 2000; ++i) {
    std::string noise = S::Header("CDE"[i % 3]);
    const int size = static_cast<int>(random() % 64);
    // Up to 63 random bytes, about one in seven of them forced to zero, so that strings inside the
    // noise end now and then.
    for (int b = 0; b < size; ++b) noise += static_cast<char>(random() % 7 == 0 ? 0 : random());
    Fed other;
    other.Feed(noise);  // taken or refused, but within the datagram
    // A refused reply writes nothing; each row taken stands on bytes of its
    // own (a player record 8 at least, a rule 2, info at most 4 rows).
    if (!other.engine.PlayersReceived()) {
      EXPECT_TRUE(other.Users().empty()) << i;
    }
    if (!other.engine.InfoReceived() && !other.engine.RulesReceived()) {
      EXPECT_TRUE(other.Properties().empty()) << i;
    }
    EXPECT_LE(other.Users().size(), noise.size() / 8) << i;
    EXPECT_LE(other.Properties().size(), std::max<std::size_t>(4, noise.size() / 2)) << i;
  }
}

// Each request is the four-byte prefix plus the word with no terminator: 4 + 4 = 8, 4 + 7 = 11 and
// 4 + 5 = 9.
TEST(HalfLifeReplies, Requests) {
  FakeServerData data;
  CNetworkDlg engine(&data);
  EXPECT_EQ(engine.GetInfoRequest(), std::string("\xFF\xFF\xFF\xFF"
                                                 "info",
                                                 8));
  EXPECT_EQ(engine.GetPlayersRequest(), std::string("\xFF\xFF\xFF\xFF"
                                                    "players",
                                                    11));
  EXPECT_EQ(engine.GetRulesRequest(), std::string("\xFF\xFF\xFF\xFF"
                                                  "rules",
                                                  9));
}

// ElapsedMs takes the later time first; 10 s 100 µs minus 9 s 900000 µs is 100.1 ms, so 100, and
// 12.5 s minus 10.25 s gives 2250.
TEST(HalfLifeEngine, TimeHelpers) {
  EXPECT_EQ(CNetworkDlg::FormatPlayerTime(0), L"00:00:00");
  EXPECT_EQ(CNetworkDlg::FormatPlayerTime(3725), L"01:02:05");
  EXPECT_EQ(CNetworkDlg::FormatPlayerTime(360000), L"100:00:00");
  EXPECT_EQ(CNetworkDlg::ElapsedMs({10, 100}, {9, 900000}), 100) << "borrows a second";
  EXPECT_EQ(CNetworkDlg::ElapsedMs({12, 500000}, {10, 250000}), 2250);
  halflife::QueryTime a, b;
  CNetworkDlg::GetTime(a);
  CNetworkDlg::GetTime(b);
  // Two readings taken one after the other must never run backwards, and GetTime fills in whole
  // milliseconds only.
  EXPECT_GE(CNetworkDlg::ElapsedMs(b, a), 0);
  EXPECT_EQ(a.microseconds % 1000, 0) << "millisecond resolution";
}

}  // namespace test_CNetworkDlg
