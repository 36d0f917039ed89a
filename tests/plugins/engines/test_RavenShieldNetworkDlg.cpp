// The Raven Shield report on literal datagrams: the key table, player lists
// in any order and of any length, values with blanks, cut reports.
#include "raven/RavenShieldNetworkDlg.h"
#include "peers/RavenShieldScript.h"
#include "EngineFeed.h"
#include "support/FakeServerData.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::vector<std::wstring>>;
using Script = RavenShieldScript;

struct Fed : EngineFeed<raven::RavenShieldNetworkDlg> {
  Fed() : EngineFeed({L"Name", L"Score", L"Time", L"Ping"}) {}
};

}  // namespace

TEST(RavenShieldReport, KeysListsAndRules) {
  Fed fed;
  // The ping list before the names: it makes the rows, the names fill them;
  // a later list longer than the rows loses its extra items.
  fed.Feed(Script::Report({{"I1", "My Server"},
                           {"A1", "16"},
                           {"E1", "Embassy"},
                           {"N1", "/50/70"},
                           {"L1", "/Alpha/Bravo/Charlie"},
                           {"O1", "/3/4"},
                           {"F1", "RGM_Hostage"},
                           {"n", "skipped"},
                           {"XX", "what"},
                           {"B1", "ignored"}}));
  EXPECT_TRUE(fed.engine.InfoReceived());
  EXPECT_EQ(fed.engine.GetServerName(), L"My Server");
  EXPECT_EQ(fed.data.GetServerName(), L"") << "published only when the update ends";
  EXPECT_EQ(fed.engine.GetMap(), L"Embassy");
  EXPECT_EQ(fed.engine.GetMaxPlayers(), 16);
  EXPECT_EQ(fed.engine.GetNumPlayers(), 2);
  EXPECT_EQ(fed.Users(), (Rows{{L"Alpha", L"3", L"", L"50"}, {L"Bravo", L"4", L"", L"70"}}));
  EXPECT_EQ(fed.Rules(), (Rows{{L"Game Type", L"RGM_Hostage"}, {L"Unknown Key: XX", L"what"}}));
}

TEST(RavenShieldReport, CutAndForeignDatagrams) {
  // Not a report: nothing taken, the wait goes on.
  for (const std::string& datagram : {std::string("rvnshl"), std::string("REPORT"), std::string()}) {
    Fed fed;
    fed.Feed(datagram);
    EXPECT_FALSE(fed.engine.InfoReceived());
  }
  // A report too short for any pair, and a last pair without its closing
  // blank and 0xB6: taken, with what could be read.
  Fed bare;
  bare.Feed("rvnshld");
  EXPECT_TRUE(bare.engine.InfoReceived());
  EXPECT_TRUE(bare.Rules().empty());
  Fed open;
  open.Feed(Script::Report({{"G1", "1"}, {"H1", "0"}}, false));
  EXPECT_EQ(open.Rules(), (Rows{{L"Locked", L"1"}}));
  // A NUL ends the report.
  Fed nul;
  nul.Feed(Script::Report({{"G1", "1"}}) + std::string("\0\xB6H1 0 \xB6", 7));
  EXPECT_EQ(nul.Rules(), (Rows{{L"Locked", L"1"}}));
  // Cut anywhere: never more than the whole report gives.
  const std::string whole = Script::Report({{"I1", "Box"}, {"L1", "/A/B"}, {"N1", "/1/2"}, {"D2", "1.60"}});
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    Fed fed;
    fed.Feed(whole.substr(0, length));
    EXPECT_LE(fed.Users().size(), 2u);
    EXPECT_LE(fed.Rules().size(), 1u);
  }
}
