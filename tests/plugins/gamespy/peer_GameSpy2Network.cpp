// The GameSpy-2 query engine against scripted servers on 127.0.0.1. A query
// that gets no reply lasts its time-out, so such queries run side by side.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RVHostApi/RVServerState.h"
#include "gamespy2/GSNetwork3.h"
#include "gamespy2/HowliteNetwork.h"
#include "gamespy2/Network.h"
#include "peers/GameSpy2Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/FakeServerData.h"
#include "support/FakeServerSettings.h"

namespace {

using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::vector<std::wstring>>;
using Script = GameSpy2Script;

Script FullReply() {
  Script reply;
  reply.server = {{"hostname", "Box"}, {"mapname", "Hoth"}, {"numplayers", "2"}, {"maxplayers", "32"}};
  reply.playerFields = {"player_", "score_"};
  reply.players = {{"Ann", "5"}, {"Bo", "3"}};
  reply.teams = Script::Teams::Table;
  reply.teamFields = {"team_t", "score_t"};
  reply.teamRows = {{"Rebels", "10"}};
  return reply;
}

// A monitored server: its live data, settings and query object.
template <typename Net = gamespy2::HowliteNetwork>
struct Server {
  FakeServerData data;
  FakeServerSettings settings;
  Net network;
  double seconds = 0;

  explicit Server(std::uint16_t port, int timeout = 1) {
    data.DefineTable(L"UsersTable", {L"Name", L"Score"});
    data.DefineTable(L"PropertiesTable", {L"Name", L"Value"});
    data.DefineTable(L"TeamTable", {L"Name", L"Score"});
    settings.port = port;
    settings.timeout = timeout;
    settings.userSetName = L"My Box";
    network.SetServerSettings(&settings);
    network.SetServerData(&data);
  }

  void Query() {
    const auto start = Clock::now();
    EXPECT_EQ(network.Query(), 0);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(data.InUpdate());
    EXPECT_EQ(settings.ReadLocksHeld(), 0);
  }

  // What a failed query leaves.
  void ExpectDown(const std::wstring& status) {
    EXPECT_EQ(data.GetStatusText(), status);
    EXPECT_EQ(data.GetState(), RV_STATE_DOWN);
    EXPECT_TRUE(data.Rows(L"UsersTable").empty());
    EXPECT_TRUE(data.Rows(L"PropertiesTable").empty());
    EXPECT_TRUE(data.Rows(L"TeamTable").empty());
    EXPECT_EQ(data.GetNumUsers(), 0);
    EXPECT_EQ(data.GetMaxUsers(), 0);
    EXPECT_EQ(data.GetAuxStatus(), L"");
    EXPECT_EQ(data.GetTipText(), L"My Box");
  }
};

}  // namespace

TEST(GameSpy2Network, AnswersTheRequestOfItsId) {
  ScriptedUdpPeer first(ScriptedUdpPeer::Always({FullReply().Reply()}));
  Script later = FullReply();
  later.id = Script::kId3;
  ScriptedUdpPeer third(ScriptedUdpPeer::Always({later.Reply()}));

  Server<> server(first.Port(), 5);
  server.Query();
  EXPECT_EQ(server.data.GetStatusText(), L"2/32 players on Box");
  EXPECT_EQ(server.data.GetState(), 2);
  EXPECT_EQ(server.data.GetServerName(), L"Box");
  EXPECT_EQ(server.data.GetTipText(), L"My Box");
  EXPECT_EQ(server.data.Rows(L"UsersTable"), (Rows{{L"Ann", L"5"}, {L"Bo", L"3"}}));
  EXPECT_EQ(server.data.Rows(L"TeamTable"), (Rows{{L"Rebels", L"10"}}));
  // The first reply ends the query: no waiting out the time-out.
  EXPECT_LT(server.seconds, 2.0);
  ASSERT_TRUE(first.WaitForRequests(1, std::chrono::seconds(5)));
  ASSERT_EQ(first.Requests(), std::vector<std::string>{Script::Request()});
  EXPECT_EQ(first.Requests().front().size(), 10u);

  Server<gamespy2::GSNetwork3> bf2(third.Port(), 5);
  bf2.Query();
  EXPECT_EQ(bf2.data.GetStatusText(), L"2/32 players on Box");
  ASSERT_TRUE(third.WaitForRequests(1, std::chrono::seconds(5)));
  EXPECT_EQ(third.Requests(), std::vector<std::string>{Script::Request(Script::kId3)});
}

TEST(GameSpy2Network, EveryQueryEndsWithinItsTimeOut) {
  // Replies to the other id are no replies: the request goes again after
  // every empty wait, and the query ends by its time-out.
  Script other = FullReply();
  other.id = Script::kId3;
  ScriptedUdpPeer foreign(ScriptedUdpPeer::Always({other.Reply(), "junk"}));
  ScriptedUdpPeer silent(ScriptedUdpPeer::Silent());
  ScriptedUdpPeer flooding(ScriptedUdpPeer::Silent());
  std::vector<std::unique_ptr<Server<>>> servers;
  servers.push_back(std::make_unique<Server<>>(foreign.Port(), 3));
  // A time-out of 0 counts as one second.
  servers.push_back(std::make_unique<Server<>>(silent.Port(), 0));
  servers.push_back(std::make_unique<Server<>>(flooding.Port(), 2));
  // Nothing listens: the refusals do not end the query early.
  servers.push_back(std::make_unique<Server<>>(ScriptedUdpPeer::UnusedPort(), 1));

  // Datagrams that are no replies, without a pause.
  std::atomic<bool> done{false};
  std::thread flooder([&] {
    if (!flooding.WaitForRequests(1, std::chrono::seconds(30))) return;
    while (!done) flooding.SendToClient(other.Reply());
  });
  std::vector<std::thread> queries;
  for (const auto& server : servers) queries.emplace_back([&server] { server->Query(); });
  for (std::thread& t : queries) t.join();
  done = true;
  flooder.join();

  const double limits[] = {3, 1, 2, 1};
  for (std::size_t i = 0; i < servers.size(); ++i) {
    SCOPED_TRACE(i);
    servers[i]->ExpectDown(L"Timeout");
    EXPECT_GE(servers[i]->seconds, limits[i] - 0.05);
    EXPECT_LT(servers[i]->seconds, limits[i] + 1.5);
  }
  EXPECT_GE(foreign.RequestCount(), 2);
  for (const std::string& request : foreign.Requests()) EXPECT_EQ(request, Script::Request());
}

TEST(GameSpy2Network, FailureAfterSuccessClearsTheServer) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Always({FullReply().Reply()}));
  Server<> server(peer.Port());
  server.Query();
  ASSERT_EQ(server.data.GetStatusText(), L"2/32 players on Box");

  const struct {
    std::wstring address;
    int port;
    std::wstring status;
  } cases[] = {
      {L"no such host", peer.Port(), L"Couldn't Resolve Address"},
      {L"127.0.0.1", 0, L"Socket Error: Couldn't Connect"},
  };
  for (const auto& c : cases) {
    server.settings.address = c.address;
    server.settings.port = c.port;
    server.Query();
    server.ExpectDown(c.status);
    EXPECT_EQ(server.network.GetErrorText(), c.status);
  }
}

TEST(GameSpy2Network, CountsWithoutTheirKeys) {
  // The second reply has no counts: the player count stays the last one,
  // the maximum starts again at 0.
  Script noCounts = FullReply();
  noCounts.server = {{"hostname", "Box"}};
  ScriptedUdpPeer peer(ScriptedUdpPeer::Answers({{FullReply().Reply()}, {noCounts.Reply()}}));
  Server<gamespy2::Network> server(peer.Port(), 5);
  server.Query();
  ASSERT_EQ(server.data.GetStatusText(), L"2/32 players on Box");
  server.Query();
  EXPECT_EQ(server.data.GetStatusText(), L"2/0 players on Box");
  EXPECT_EQ(server.data.GetState(), 2);
  EXPECT_EQ(server.data.Rows(L"PropertiesTable"), (Rows{{L"hostname", L"Box"}}));
}
