// The GameSpy-1 query engine against scripted servers on 127.0.0.1. Every
// query lasts about its time-out, so independent queries run side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RVHostApi/RVServerState.h"
#include "gamespy1/Network.h"
#include "peers/GameSpy1Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"
#include "win/text.h"

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_Network {

namespace {

using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::vector<std::wstring>>;
using Script = GameSpy1Script;

const std::vector<std::string> kBodies = {
    "\\hostname\\My Server\\mapname\\DM-Deck\\numplayers\\3\\maxplayers\\16",
    "\\player_0\\Ann\\frags_0\\5\\player_1\\Bo\\frags_1\\3",
    "\\player_2\\Cy\\frags_2\\1\\hostport\\7777"};
const std::vector<std::string> kReply = Script::Reply(kBodies, 77);
const std::wstring kComplete = L"3/16 players on My Server";
const std::wstring kIncomplete = L"Server did not return complete data";

// A monitored server: its live data, settings and query object.
struct Server {
  FakeServerData data;
  FakeServerSettings settings;
  gamespy1::Network network;
  double seconds = 0;

  explicit Server(std::uint16_t port, int timeout = 1) {
    data.DefineTable(L"UsersTable", {L"Name", L"Score"});
    data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
    settings.port = port;
    settings.timeout = timeout;
    settings.userSetName = L"My Box";
    network.SetServerSettings(&settings);
    network.SetServerData(&data);
  }

  void Query() {
    const auto start = Clock::now();
    EXPECT_EQ(network.Query(L"127.0.0.1:0"), 0);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(data.InUpdate());
    EXPECT_EQ(data.UpdatesBegun(), data.UpdatesEnded());
    EXPECT_EQ(settings.ReadLocksHeld(), 0);
  }

  std::string Status() { return win::WideToUtf8(data.GetStatusText()); }

  // What a failed or incomplete query leaves.
  void ExpectCleared(int state) {
    EXPECT_EQ(data.GetState(), state) << Status();
    EXPECT_TRUE(data.Rows(L"UsersTable").empty()) << Status();
    EXPECT_TRUE(data.Rows(L"PropertiesTable").empty()) << Status();
    EXPECT_EQ(data.GetNumUsers(), 0);
    EXPECT_EQ(data.GetMaxUsers(), 0);
    EXPECT_EQ(data.GetAuxStatus(), L"");
    EXPECT_EQ(data.GetTipText(), L"My Box");
  }
};

void QueryTogether(const std::vector<std::unique_ptr<Server>>& servers) {
  std::vector<std::thread> threads;
  for (const auto& server : servers) threads.emplace_back([&server] { server->Query(); });
  for (std::thread& t : threads) t.join();
}

TEST(GameSpy1Network, CompleteReplyInAnyOrder) {
  const std::vector<std::vector<int>> orders = {{1, 2, 3}, {1, 3, 2}, {2, 1, 3},
                                                {2, 3, 1}, {3, 1, 2}, {3, 2, 1}};
  std::vector<std::unique_ptr<ScriptedUdpPeer>> peers;
  std::vector<std::unique_ptr<Server>> servers;
  for (const auto& order : orders) {
    peers.push_back(
        std::make_unique<ScriptedUdpPeer>(ScriptedUdpPeer::Answers({Script::Pick(kReply, order)})));
    servers.push_back(std::make_unique<Server>(peers.back()->Port()));
  }
  QueryTogether(servers);
  for (std::size_t i = 0; i < orders.size(); ++i) {
    FakeServerData& data = servers[i]->data;
    SCOPED_TRACE("order " + std::to_string(orders[i][0]) + std::to_string(orders[i][1]) +
                 std::to_string(orders[i][2]));
    EXPECT_EQ(data.GetStatusText(), kComplete);
    EXPECT_EQ(data.GetState(), 3);
    EXPECT_EQ(data.GetNumUsers(), 3);
    EXPECT_EQ(data.GetMaxUsers(), 16);
    EXPECT_EQ(data.GetServerName(), L"My Server");
    EXPECT_EQ(data.GetAuxStatus(), L"DM-Deck");
    EXPECT_EQ(data.GetTipText(), L"My Box");
    EXPECT_EQ(data.Rows(L"UsersTable"), (Rows{{L"Ann", L"5"}, {L"Bo", L"3"}, {L"Cy", L"1"}}));
    EXPECT_EQ(data.Rows(L"PropertiesTable"), (Rows{{L"hostname", L"My Server"},
                                                   {L"mapname", L"DM-Deck"},
                                                   {L"numplayers", L"3"},
                                                   {L"maxplayers", L"16"},
                                                   {L"hostport", L"7777"}}));
    EXPECT_EQ(peers[i]->Requests(), std::vector<std::string>{Script::StatusRequest()});
  }
}

TEST(GameSpy1Network, RepliesThatCannotBeUsed) {
  struct Case {
    const char* name;
    std::vector<std::string> answer;
    std::wstring status;
    int state;
  } cases[] = {
      {"packet 1 twice", Script::Pick(kReply, {1, 1, 2, 3}), kIncomplete, RV_STATE_UP},
      {"final packet missing", Script::Pick(kReply, {1, 2}), kIncomplete, RV_STATE_UP},
      {"first packet missing", Script::Pick(kReply, {3, 2}), kIncomplete, RV_STATE_UP},
      {"last row short",
       Script::Reply({kBodies[0], "\\player_0\\Ann\\frags_0\\5\\player_1\\Bo"}, 9), kIncomplete,
       RV_STATE_UP},
      {"too short after a good packet",
       {kReply[0], "\\short\\1.2"},
       L"Server returned bad packet",
       RV_STATE_DOWN},
      {"no trailer", {"\\hostname\\X\\queryid\\77"}, L"Server returned bad packet", RV_STATE_DOWN},
  };
  std::vector<std::unique_ptr<ScriptedUdpPeer>> peers;
  std::vector<std::unique_ptr<Server>> servers;
  for (const Case& c : cases) {
    peers.push_back(std::make_unique<ScriptedUdpPeer>(ScriptedUdpPeer::Answers({c.answer})));
    servers.push_back(std::make_unique<Server>(peers.back()->Port()));
  }
  QueryTogether(servers);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(servers[i]->data.GetStatusText(), cases[i].status);
    servers[i]->ExpectCleared(cases[i].state);
  }
}

TEST(GameSpy1Network, ForeignQueryIdsAreIgnoredAndMissingCountsStayZero) {
  const std::vector<std::string> interleaved = {
      kReply[0], Script::Datagram("\\player_0\\Zed\\frags_0\\9", 78, 1, true), kReply[2],
      Script::Datagram("\\hostname\\Other", 78, 2, false), kReply[1]};
  ScriptedUdpPeer foreign(ScriptedUdpPeer::Answers({interleaved}));
  ScriptedUdpPeer bare(
      ScriptedUdpPeer::Answers({Script::Reply({"\\player_0\\Ann\\frags_0\\5"}, 1)}));
  std::vector<std::unique_ptr<Server>> servers;
  servers.push_back(std::make_unique<Server>(foreign.Port()));
  servers.push_back(std::make_unique<Server>(bare.Port()));
  QueryTogether(servers);

  EXPECT_EQ(servers[0]->data.GetStatusText(), kComplete);
  EXPECT_EQ(servers[0]->data.Rows(L"UsersTable").size(), 3u);
  // No "maxplayers" and no "hostname": the text still comes out.
  EXPECT_EQ(servers[1]->data.GetStatusText(), L"1/0 players on ");
  EXPECT_EQ(servers[1]->data.GetState(), 1);
}

TEST(GameSpy1Network, SilenceRefusalAndZeroTimeOutEndInTimeout) {
  ScriptedUdpPeer silent(ScriptedUdpPeer::Silent());
  ScriptedUdpPeer silentToo(ScriptedUdpPeer::Silent());
  std::vector<std::unique_ptr<Server>> servers;
  servers.push_back(std::make_unique<Server>(silent.Port(), 3));
  // A time-out of 0 counts as one second.
  servers.push_back(std::make_unique<Server>(silentToo.Port(), 0));
  // Nothing listens: the ICMP refusals do not end the query early.
  servers.push_back(std::make_unique<Server>(ScriptedUdpPeer::UnusedPort(), 1));
  QueryTogether(servers);
  for (const auto& server : servers) {
    EXPECT_EQ(server->data.GetStatusText(), L"Timeout");
    server->ExpectCleared(RV_STATE_DOWN);
  }
  // The request goes again after every empty wait.
  EXPECT_GE(silent.RequestCount(), 2);
  for (const std::string& request : silent.Requests()) EXPECT_EQ(request, Script::StatusRequest());
  EXPECT_GE(silentToo.RequestCount(), 1);
}

TEST(GameSpy1Network, QueryLastsItsTimeOutAndAsksOnce) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always(kReply));
  Server server(peer.Port(), 2);
  server.Query();
  EXPECT_EQ(server.data.GetStatusText(), kComplete);
  EXPECT_GE(server.seconds, 1.95);
  EXPECT_EQ(peer.RequestCount(), 1);
}

TEST(GameSpy1Network, BadPacketEndsTheQueryAtOnce) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({kReply[0], "tiny"}));
  Server server(peer.Port(), 60);
  server.Query();
  EXPECT_EQ(server.data.GetStatusText(), L"Server returned bad packet");
  EXPECT_LT(server.seconds, 30.0);
}

TEST(GameSpy1Network, FailureAfterSuccessClearsTheServer) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always(kReply));
  Server server(peer.Port());
  server.Query();
  ASSERT_EQ(server.data.GetStatusText(), kComplete);

  struct Case {
    std::wstring address;
    int port;
    std::wstring status;
  } cases[] = {
      // Text that cannot be a host name never reaches the resolver.
      {L"no such host", peer.Port(), L"Couldn't Resolve Address"},
      {L"127.0.0.1", 0, L"Socket Error: Couldn't Connect"},
      {L"127.0.0.1", 70000, L"Socket Error: Couldn't Connect"},
  };
  for (const Case& c : cases) {
    server.settings.address = c.address;
    server.settings.port = c.port;
    server.Query();
    EXPECT_EQ(server.data.GetStatusText(), c.status);
    server.ExpectCleared(RV_STATE_DOWN);
    EXPECT_EQ(server.network.GetErrorText(), c.status);
  }
  EXPECT_EQ(peer.RequestCount(), 1);
}

// A server that keeps sending must not keep the query going or let it grow.
TEST(GameSpy1Network, FloodEndsWithinTheTimeOut) {
  struct Case {
    const char* name;
    std::string flood;
    std::wstring status;
  } cases[] = {
      {"foreign ids", Script::Datagram("\\hostname\\Other", 78, 1, true), kComplete},
      {"duplicates", kReply[1], kIncomplete},
      {"far packet numbers", Script::Datagram("\\a\\b", 77, 1000, true), kIncomplete},
  };
  std::vector<std::unique_ptr<ScriptedUdpPeer>> peers;
  std::vector<std::unique_ptr<Server>> servers;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    peers.push_back(std::make_unique<ScriptedUdpPeer>(ScriptedUdpPeer::Answers({kReply})));
    servers.push_back(std::make_unique<Server>(peers.back()->Port(), 2));
  }
  std::atomic<bool> done{false};
  std::vector<std::thread> flooders;
  std::vector<int> sent(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    flooders.emplace_back([&, i] {
      ASSERT_TRUE(peers[i]->WaitForRequests(1, std::chrono::seconds(60)));
      for (int tries = 0; !done && tries < 1'000'000; ++tries)
        sent[i] += peers[i]->SendToClient(cases[i].flood) ? 1 : 0;
    });
  }
  QueryTogether(servers);
  done = true;
  for (std::thread& t : flooders) t.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(servers[i]->data.GetStatusText(), cases[i].status);
    EXPECT_LT(servers[i]->seconds, 30.0);
    EXPECT_GT(sent[i], 0);
  }
}

}  // namespace

}  // namespace peer_Network
