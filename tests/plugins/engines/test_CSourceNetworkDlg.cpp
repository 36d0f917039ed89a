// The Source protocol of the query engine on literal replies: the challenge,
// the info reply's ten rows, replies dropped before a challenge, the requests.
#include "halflife/CSourceNetworkDlg.h"
#include "peers/A2SScript.h"
#include "plugins/engines/FedEngine.h"

#include <gtest/gtest.h>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_CSourceNetworkDlg {

using halflife::CSourceNetworkDlg;
using S = A2SScript;

namespace {

using Fed = FedEngine<CSourceNetworkDlg>;

// Built with an explicit length because the second byte is zero and the literal alone would stop
// there; that zero is what the Requests test checks is still sent after the challenge.
const std::string kChallenge("\x11\x00\x33\x44", 4);
// Info with a default SourceInfo; InfoRows lists the rows these defaults give (cstrike, 240, 16
// slots, one bot).
const std::string kInfo = S::Info({});
// The two player times, 61.0 and 5.0 seconds, are expected back as 00:01:01 and 00:00:05 in the
// users table.
const std::string kPlayers = S::Players({{0, "Ann", 10, 61.0f}, {1, "Bo", 4, 5.0f}});
// A single rule, so the properties table grows from ten rows to eleven once the rules reply is
// taken.
const std::string kRules = S::RulesReply({{"mp_friendlyfire", "0"}});

}  // namespace

// The challenge is fed first, since info, players and rules replies that come before one are
// dropped.
TEST(SourceReplies, InfoRows) {
  Fed fed;
  fed.Feed(S::Challenge(kChallenge));
  fed.Feed(kInfo);
  ASSERT_TRUE(fed.engine.InfoReceived());
  // The rows come in this fixed order, and the tests below index them by position (2 app, 4 max, 6
  // type, 7 system). The "Players" row shows the info reply's own count, 2.
  EXPECT_EQ(fed.Properties(), (Rows{{L"Game Dir", L"cstrike"},
                                    {L"Game Type", L"Counter-Strike: Source"},
                                    {L"App ID (Steam #)", L"240"},
                                    {L"Players", L"2"},
                                    {L"Max Players", L"16"},
                                    {L"Bot Players", L"1"},
                                    {L"Server Type", L"Dedicated"},
                                    {L"Operating System", L"Linux"},
                                    {L"Password", L"0"},
                                    {L"Secure", L"1"}}));
  EXPECT_EQ(fed.engine.GetServerName(), L"Source Box");
  EXPECT_EQ(fed.engine.GetMap(), L"de_dust2");
  EXPECT_EQ(fed.engine.GetMaxPlayers(), 16);
  EXPECT_EQ(fed.engine.GetNumPlayers(), 0) << "the number comes from the players reply alone";
  EXPECT_EQ(fed.engine.GetInfoRows(), 10);
  // The label of the first row is the class's public constant, so code that looks for that row by
  // name matches the table.
  EXPECT_EQ(std::wstring(CSourceNetworkDlg::kGameDirRow), fed.Properties()[0][0]);
}

// Known server type and system letters map to words, and other letters such as 'p' and 'm' map to
// "Unknown". The app ID is a signed 16-bit field, so -2 prints as "-2".
TEST(SourceReplies, InfoFieldTexts) {
  struct Case {
    char type, system;
    int maxPlayers;
    std::int16_t appId;
    const wchar_t* typeText;
    const wchar_t* systemText;
    const wchar_t* maxText;
    const wchar_t* appText;
  } cases[] = {
      {'d', 'w', 200, 240, L"Dedicated", L"Windows", L"200", L"240"},
      {'l', 'l', 255, -2, L"Listen", L"Linux", L"255", L"-2"},
      {'p', 'm', 0, 320, L"Unknown", L"Unknown", L"0", L"320"},
  };
  // Each case gets a fresh engine, so no challenge or rows carry over from the case before.
  for (const Case& c : cases) {
    S::SourceInfo info;
    info.serverType = c.type;
    info.system = c.system;
    info.maxPlayers = c.maxPlayers;
    info.appId = c.appId;
    Fed fed;
    fed.Feed(S::Challenge(kChallenge));
    fed.Feed(S::Info(info));
    const Rows rows = fed.Properties();
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[6][1], c.typeText);
    EXPECT_EQ(rows[7][1], c.systemText);
    EXPECT_EQ(rows[4][1], c.maxText);
    EXPECT_EQ(rows[2][1], c.appText);
    EXPECT_EQ(fed.engine.GetMaxPlayers(), c.maxPlayers);
  }
}

// Every strict prefix of the info reply, from zero bytes up to one short of the whole, must leave
// no info, no rows and no server name. Nothing partly read may stay behind.
TEST(SourceReplies, EveryCutOfTheInfoReplyIsRefusedWhole) {
  const std::string withData = kInfo + "extra data of newer servers";
  for (std::size_t size = 0; size < kInfo.size(); ++size) {
    Fed fed;
    fed.Feed(S::Challenge(kChallenge));
    const std::vector<char> exact(kInfo.begin(), kInfo.begin() + static_cast<long>(size));
    // The prefix goes straight to OnDatagram with its exact length, so the parser sees only those
    // bytes.
    fed.engine.OnDatagram(exact.data(), static_cast<int>(exact.size()));
    EXPECT_FALSE(fed.engine.InfoReceived()) << size;
    EXPECT_TRUE(fed.Properties().empty()) << size;
    EXPECT_EQ(fed.engine.GetServerName(), L"") << size;
  }
  Fed fed;
  fed.Feed(S::Challenge(kChallenge));
  fed.Feed(withData);
  EXPECT_TRUE(fed.engine.InfoReceived()) << "fields after the known ones are left alone";
}

// Replies fed before any challenge leave no flags and no rows. A challenge reply that is too short
// is refused, and the first valid challenge is kept over any later one.
TEST(SourceReplies, NothingCountsBeforeAChallenge) {
  Fed fed;
  for (const std::string& reply : {kInfo, kPlayers, kRules}) fed.Feed(reply);
  EXPECT_FALSE(fed.engine.InfoReceived() || fed.engine.PlayersReceived() ||
               fed.engine.RulesReceived());
  EXPECT_TRUE(fed.Properties().empty() && fed.Users().empty());

  // The header plus three bytes is one byte short of the four challenge bytes.
  fed.Feed(S::Header('A') + "\x01\x02\x03");  // too short to hold a challenge
  EXPECT_FALSE(fed.engine.ChallengeKnown());
  fed.Feed(S::Challenge(kChallenge));
  fed.Feed(S::Challenge("WXYZ"));
  EXPECT_EQ(std::string(fed.engine.GetChallenge().data(), 4), kChallenge)
      << "the first challenge holds";

  for (const std::string& reply : {kInfo, kPlayers, kRules}) fed.Feed(reply);
  EXPECT_TRUE(fed.engine.InfoReceived() && fed.engine.PlayersReceived() &&
              fed.engine.RulesReceived());
  // Two, taken from the players reply; the info reply's own count does not set it.
  EXPECT_EQ(fed.engine.GetNumPlayers(), 2);
  EXPECT_EQ(fed.Users(), (Rows{{L"Ann", L"10", L"00:01:01"}, {L"Bo", L"4", L"00:00:05"}}));
  EXPECT_EQ(fed.Properties().size(), 11u) << "ten info rows, then one rule";

  fed.Feed(kPlayers);
  EXPECT_EQ(fed.Users().size(), 2u) << "a late duplicate is ignored";
}

// Before a challenge, the players and rules requests end in four 0xFF bytes, and the info request
// is 4 + 20 = 24 bytes. Once a challenge is known, each request ends in it: players and rules give
// 4 + 1 + 4 = 9 bytes, and info appends a zero byte and the challenge, for 29.
TEST(SourceReplies, Requests) {
  Fed fed;
  const std::string ff(4, '\xFF');
  EXPECT_EQ(fed.engine.GetInfoRequest(), ff + "TSource Engine Query");
  EXPECT_EQ(fed.engine.GetInfoRequest().size(), 24u);
  EXPECT_EQ(fed.engine.GetPlayersRequest(), ff + "U" + ff);
  EXPECT_EQ(fed.engine.GetRulesRequest(), ff + "V" + ff);

  fed.Feed(S::Challenge(kChallenge));
  EXPECT_EQ(fed.engine.GetPlayersRequest(), ff + "U" + kChallenge) << "the 00 byte is sent too";
  EXPECT_EQ(fed.engine.GetRulesRequest().size(), 9u);
  EXPECT_EQ(fed.engine.GetInfoRequest(),
            ff + "TSource Engine Query" + std::string(1, '\0') + kChallenge);

  // ResetQuery forgets the challenge, so every request goes back to its form without one.
  fed.engine.ResetQuery();
  EXPECT_FALSE(fed.engine.ChallengeKnown());
  EXPECT_EQ(fed.engine.GetPlayersRequest(), ff + "U" + ff);
  EXPECT_EQ(fed.engine.GetInfoRequest().size(), 24u);
}

}  // namespace test_CSourceNetworkDlg
