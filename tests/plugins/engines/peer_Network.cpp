// The Quake-engine query against scripted servers on 127.0.0.1: complete
// replies of every dialect, silence, a refusing port, garbage, and a flood
// that must not hold the query beyond its time-out.
#include "QuakeTables.h"

#include "RVHostApi/RVServerState.h"
#include "peers/QuakeScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "quake/IlmeniteNetwork.h"
#include "quake/Network.h"
#include "quake/Q2Network.h"
#include "quake/QWNetwork.h"
#include "quake/SoldierNetwork.h"
#include "support/FakeServerSettings.h"
#include "support/OpenDescriptors.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_Network {

using namespace quake;
using Dialect = QuakeScript::Dialect;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kArenaReply = QuakeScript::Reply(
    Dialect::Quake3,
    {{"sv_hostname", "Arena"}, {"mapname", "q3dm17"}, {"sv_maxclients", "16"}, {"g_gametype", "0"}},
    {"12 50 \"^1Big^7Boss\"", "3 999 \"Bot\""});

// A monitored server: live data, settings and its query object.
template <typename Query = Network>
struct Server {
  FakeServerData data;
  FakeServerSettings settings;
  Query network{&settings, &data, 5};
  double seconds = 0;

  explicit Server(std::uint16_t port, int timeout = 1,
                  const std::vector<std::wstring>& columns = kQuake3Columns) {
    DefineQuakeTables(data, columns);
    settings.port = port;
    settings.timeout = timeout;
    settings.userSetName = L"My Box";
  }

  void Run() {
    const auto start = Clock::now();
    EXPECT_EQ(network.Query(L"127.0.0.1:0"), 0);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_FALSE(data.InUpdate());
    EXPECT_EQ(data.UpdatesBegun(), data.UpdatesEnded());
    EXPECT_EQ(settings.ReadLocksHeld(), 0);
    EXPECT_EQ(data.GetTipText(), L"My Box");
  }

  std::string Status() { return win::WideToUtf8(data.GetStatusText()); }

  // What a failed query leaves: the server down and everything emptied.
  void ExpectDown(const std::wstring& status) {
    EXPECT_EQ(data.GetStatusText(), status);
    EXPECT_EQ(data.GetState(), RV_STATE_DOWN) << Status();
    EXPECT_TRUE(data.Rows(L"UsersTable").empty()) << Status();
    EXPECT_TRUE(data.Rows(L"PropertiesTable").empty()) << Status();
    EXPECT_EQ(data.GetNumUsers(), 0);
    EXPECT_EQ(data.GetMaxUsers(), 0);
    EXPECT_EQ(data.GetAuxStatus(), L"");
  }
};

}  // namespace

TEST(QuakeQuery, Quake3ServerAnswers) {
  ScriptedUdpPeer peer(QuakeScript::Answer(Dialect::Quake3, {kArenaReply}));
  Server server(peer.Port());
  server.Run();
  EXPECT_EQ(server.data.GetStatusText(), L"2/16 players on Arena");
  EXPECT_EQ(server.data.GetState(), 2);
  EXPECT_EQ(server.data.GetServerName(), L"Arena");
  EXPECT_EQ(server.data.GetAuxStatus(), L"q3dm17");
  EXPECT_EQ(server.data.GetMaxUsers(), 16);
  EXPECT_EQ(server.data.GetNumUsers(), 2);
  EXPECT_EQ(server.data.Rows(L"PropertiesTable"), (Rows{{L"g_gametype", L"0"}}));
  EXPECT_EQ(server.data.Rows(L"UsersTable"),
            (Rows{{L"BigBoss", L"12", L"50"}, {L"Bot", L"3", L"999"}}));
  ASSERT_TRUE(peer.WaitForRequests(1, std::chrono::seconds(30)));
  EXPECT_EQ(peer.Requests(), std::vector<std::string>{QuakeScript::Request(Dialect::Quake3)});
}

TEST(QuakeQuery, EveryDialectAgainstItsServer) {
  // Quake 2 and Soldier of Fortune.
  ScriptedUdpPeer q2(QuakeScript::Answer(
      Dialect::Quake2, {QuakeScript::Reply(Dialect::Quake2, {{"hostname", "Q2"}, {"maxclients", "8"}},
                                           {"4 30 \"Ann\""})}));
  Server<Q2Network> quake2(q2.Port());
  quake2.Run();
  EXPECT_EQ(quake2.data.GetStatusText(), L"1/8 players on Q2");
  EXPECT_EQ(quake2.data.Rows(L"UsersTable"), (Rows{{L"Ann", L"4", L"30"}}));

  ScriptedUdpPeer sof(QuakeScript::Answer(
      Dialect::Quake2,
      {QuakeScript::Reply(Dialect::Quake2, {{"hostname", "SoF"}, {"user0", "x"}},
                          {"7 60 \"Ann\"", "3 9 \"Bo\""})}));
  Server<SoldierNetwork> soldier(sof.Port());
  soldier.Run();
  EXPECT_EQ(soldier.data.GetStatusText(), L"2/0 players on SoF");
  EXPECT_EQ(soldier.data.Rows(L"UsersTable"), (Rows{{L"Ann", L"7", L"60"}, {L"Bo", L"3", L"9"}}));

  // QuakeWorld, whose reply ends with a NUL after the last player line.
  ScriptedUdpPeer qw(QuakeScript::Answer(
      Dialect::QuakeWorld,
      {QuakeScript::Reply(Dialect::QuakeWorld, {{"hostname", "QW"}, {"maxclients", "12"}},
                          {"12 25 83 60 \"Player\" \"base\" 4 13", "14 2 61 20 \"Two\" \"\" 0 0"})}));
  Server<QWNetwork> world(qw.Port(), 1, kQuakeWorldColumns);
  world.Run();
  EXPECT_EQ(world.data.GetStatusText(), L"2/12 players on QW");
  EXPECT_EQ(world.data.GetState(), 2);
  EXPECT_EQ(world.data.Rows(L"UsersTable"),
            (Rows{{L"Player", L"25", L"60", L"01:23", L"base", L"Red", L"Blue", L"12"},
                  {L"Two", L"2", L"20", L"01:01", L"", L"White", L"White", L"14"}}));

  // Soldier of Fortune 2 keeps the team.
  ScriptedUdpPeer sof2(QuakeScript::Answer(
      Dialect::Quake3,
      {QuakeScript::Reply(Dialect::Quake3, {{"sv_hostname", "S2"}}, {"10 50 2 \"Ann\""})}));
  Server<IlmeniteNetwork> ilmenite(sof2.Port(), 1, kIlmeniteColumns);
  ilmenite.Run();
  EXPECT_EQ(ilmenite.data.Rows(L"UsersTable"), (Rows{{L"Ann", L"10", L"50", L"2"}}));
}

TEST(QuakeQuery, GarbageIsIgnoredAndAMalformedReplyEndsTheQuery) {
  // Another dialect's reply and noise come first: ignored, and no resend.
  ScriptedUdpPeer noisy(QuakeScript::Answer(
      Dialect::Quake3, {"garbage", QuakeScript::Reply(Dialect::Quake2, {{"a", "b"}}, {}), kArenaReply}));
  Server quiet(noisy.Port());
  quiet.Run();
  EXPECT_EQ(quiet.data.GetStatusText(), L"2/16 players on Arena");
  ASSERT_TRUE(noisy.WaitForRequests(1, std::chrono::seconds(30)));
  EXPECT_EQ(noisy.RequestCount(), 1);

  ScriptedUdpPeer broken(QuakeScript::Answer(
      Dialect::Quake3, {QuakeScript::Reply(Dialect::Quake3, {{"sv_hostname", "X"}}, {"letters only"})}));
  Server malformed(broken.Port(), 25);
  malformed.Run();
  malformed.ExpectDown(L"Error: Malformed Packet");
  // The reply ends the wait; the time-out plays no part.
  EXPECT_LT(malformed.seconds, 20);
}

TEST(QuakeQuery, SilenceRefusalAndFloodAllEndWithinTheTimeOut) {
  // Silent, after an earlier answer: the request again each second, then
  // "Timeout" and the last answer's tables emptied; the name stays.
  ScriptedUdpPeer once(ScriptedUdpPeer::Answers({{kArenaReply}}));
  Server silent(once.Port(), 3);
  silent.Run();
  ASSERT_EQ(silent.data.GetStatusText(), L"2/16 players on Arena");

  // A port nobody listens on: the resets that come back are no reply.
  Server refused(ScriptedUdpPeer::UnusedPort(), 1);

  // Datagrams without end, none of them a reply, and a stored time-out of 0.
  std::atomic<bool> queryDone{false};
  std::atomic<bool> floodOutlived{false};
  ScriptedUdpPeer noisy(ScriptedUdpPeer::Silent());
  Server flooded(noisy.Port(), 0);
  std::thread flood([&] {
    if (!noisy.WaitForRequests(1, std::chrono::seconds(60))) return;
    // Bounded: at most a minute, far beyond the time-out.
    const auto stop = Clock::now() + std::chrono::seconds(60);
    while (!queryDone && Clock::now() < stop) {
      noisy.SendToClient("\xFF\xFF\xFF\xFFprint\nnot yours");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    floodOutlived = queryDone.load();
  });

  std::thread a([&] { silent.Run(); });
  std::thread b([&] { refused.Run(); });
  flooded.Run();
  queryDone = true;
  flood.join();
  a.join();
  b.join();

  silent.ExpectDown(L"Timeout");
  EXPECT_EQ(silent.data.GetServerName(), L"Arena");
  // The first query's request, then about one a second.
  EXPECT_TRUE(once.WaitForRequests(3, std::chrono::seconds(30)));
  EXPECT_GE(silent.seconds, 2.9);

  refused.ExpectDown(L"Timeout");
  flooded.ExpectDown(L"Timeout");
  // The query ended while the flood went on.
  EXPECT_TRUE(floodOutlived);
}

TEST(QuakeQuery, FailuresBeforeTheFirstRequest) {
  Server unresolved(1);
  unresolved.settings.address = L"no such host";
  unresolved.Run();
  unresolved.ExpectDown(L"Couldn't Resolve Address");

  Server noPort(0);
  noPort.Run();
  noPort.ExpectDown(L"Socket Error: Couldn't Connect");
}

// A monitored server's socket stays between queries that went well; it
// serves the next one only with that query's replies, and goes when the
// address changes, a query fails or the server is not monitored.
TEST(QuakeQuery, AMonitoredServerKeepsItsSocketBetweenQueries) {
  ScriptedUdpPeer arena(ScriptedUdpPeer::Always({kArenaReply}));
  const std::string otherReply = QuakeScript::Reply(Dialect::Quake3, {{"sv_hostname", "Other"}}, {});
  ScriptedUdpPeer other(ScriptedUdpPeer::Always({otherReply}));
  ScriptedUdpPeer silent(ScriptedUdpPeer::Silent());
  Server server(arena.Port());
  const int before = OpenDescriptors();

  server.Run();
  EXPECT_EQ(server.data.GetStatusText(), L"2/16 players on Arena");
  EXPECT_EQ(OpenDescriptors(), before + 1) << "kept";
  const std::uint16_t clientPort = arena.ClientPort();
  // Late for the last query: the next one must not take it for its reply.
  ASSERT_TRUE(arena.SendToClient(QuakeScript::Reply(Dialect::Quake3, {{"sv_hostname", "Stale"}}, {})));
  server.Run();
  EXPECT_EQ(server.data.GetStatusText(), L"2/16 players on Arena");
  EXPECT_EQ(arena.ClientPort(), clientPort) << "the same socket";

  server.settings.port = other.Port();
  server.Run();
  EXPECT_EQ(server.data.GetStatusText(), L"0/0 players on Other");
  EXPECT_EQ(OpenDescriptors(), before + 1) << "one socket, for the new address";

  server.settings.port = silent.Port();
  server.Run();
  server.ExpectDown(L"Timeout");
  EXPECT_EQ(OpenDescriptors(), before) << "a failed query closes it";

  server.settings.port = arena.Port();
  server.settings.monitoring = false;
  server.Run();
  EXPECT_EQ(server.data.GetStatusText(), L"2/16 players on Arena");
  EXPECT_EQ(OpenDescriptors(), before) << "not monitored: nothing kept";
}

}  // namespace peer_Network
