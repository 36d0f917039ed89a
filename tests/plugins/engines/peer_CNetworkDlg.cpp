// The Half-Life and Source query engines against scripted servers on
// 127.0.0.1: complete answers, the Source challenge as current servers use
// it, missing and split replies, silence, a refused port, floods, a GUI
// thread that never pumps, and many servers at once.
#include "RVHostApi/RVServerState.h"
#include "RVServices/QFNetUtil.h"
#include "halflife/CSourceNetworkDlg.h"
#include "peers/A2SScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "plugins/engines/MonitoredEngine.h"
#include "support/OpenDescriptors.h"
#include "win/sync.h"
#include "win/text.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using halflife::CNetworkDlg;
using halflife::CSourceNetworkDlg;
using S = A2SScript;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Generous: the machine may be loaded; only an endless query exceeds it.
constexpr double kLate = 8.0;

// The Half-Life info reply; the tests below expect from it the name "HL Box", the aux status
// "crossfire" and a maximum of 12 users.
const std::string kHlInfo =
    S::HalfLifeInfo("127.0.0.1:27015", "HL Box", "crossfire", "valve", "Half-Life", 5, 12, 47);
// Play times show in whole seconds: 3725.9 s drops its fraction and becomes 01:02:05 (1 h, 2 min,
// 5 s), and 59.0 becomes 00:00:59.
const std::string kHlPlayers = S::Players({{1, "Ann", 10, 3725.9f}, {2, "Bo", -3, 59.0f}});
// One rule. With it the properties table has 5 rows; without it, 4. So the info reply gives four
// rows and each rule adds one.
const std::string kHlRules = S::RulesReply({{"mp_timelimit", "30"}});
// Default Source info. The tests expect "Source Box", 16 maximum users, map "de_dust2" and a "Game
// Dir" row of "cstrike". Info gives ten property rows, so with these two rules the table holds 12.
const std::string kSourceInfo = S::Info({});
const std::string kSourcePlayers = S::Players({{0, "Cy", 3, 10.0f}});
const std::string kSourceRules = S::RulesReply({{"sv_cheats", "0"}, {"mp_friendlyfire", "1"}});

// The engine's status after a socket error is this same text, so expected statuses are built by
// the same conversion.
std::wstring WinsockText(int code) {
  std::wstring text;
  QFNetUtil::getStringFromWinsockError(code, text);
  return text;
}

using HalfLife = Monitored<CNetworkDlg>;
using Source = Monitored<CSourceNetworkDlg>;

// A Source server with challengeInfo set: it wants the challenge on the info request as well as on
// players and rules.
S::SourceServer CurrentSourceServer() {
  S::SourceServer server;
  server.info = kSourceInfo;
  server.players = kSourcePlayers;
  server.rules = kSourceRules;
  server.challengeInfo = true;
  return server;
}

}  // namespace

// A server that answers all three requests. The query ends as soon as the replies are in, and the
// engine is up with state 2.
TEST(HalfLifeQuery, CompleteAnswerEndsAtOnce) {
  ScriptedUdpPeer peer(S::ServeHalfLife(kHlInfo, kHlPlayers, kHlRules));
  HalfLife server(peer.Port(), 30);
  server.Query();
  EXPECT_EQ(server.data.GetStatusText(), L"2/12 players on HL Box");
  EXPECT_EQ(server.data.GetTipText(), L"2/12 players on HL Box");
  EXPECT_EQ(server.data.GetServerName(), L"HL Box");
  EXPECT_EQ(server.data.GetAuxStatus(), L"crossfire");
  EXPECT_EQ(server.data.GetNumUsers(), 2);
  EXPECT_EQ(server.data.GetMaxUsers(), 12);
  EXPECT_EQ(server.data.GetState(), 2);
  EXPECT_EQ(server.data.Rows(L"UsersTable"),
            (Rows{{L"Ann", L"10", L"01:02:05"}, {L"Bo", L"-3", L"00:00:59"}}));
  EXPECT_EQ(server.data.Rows(L"PropertiesTable").size(), 5u);
  EXPECT_LT(server.seconds, kLate) << "a complete answer does not wait for the time-out";
  const std::string ff(4, '\xFF');
  // The peer notes a request after answering it.
  ASSERT_TRUE(peer.WaitForRequests(3, 10s));
  // The engine's requests are noted in this order: rules, players, info.
  EXPECT_EQ(peer.Requests()[0], ff + "rules");
  EXPECT_EQ(peer.Requests()[1], ff + "players");
  EXPECT_EQ(peer.Requests()[2], ff + "info");
}

// Four query outcomes. The four time-outs run at once, so the test waits about one second instead
// of four.
TEST(HalfLifeQuery, OutcomesAtTheTimeLimit) {
  // Each of these waits for its time limit, so they run side by side.
  ScriptedUdpPeer noRules(S::ServeHalfLife(kHlInfo, kHlPlayers, ""));
  ScriptedUdpPeer onlyInfo(S::ServeHalfLife(kHlInfo, "", kHlRules));
  ScriptedUdpPeer silent(ScriptedUdpPeer::Silent());
  ScriptedUdpPeer silentZero(ScriptedUdpPeer::Silent());
  HalfLife enough(noRules.Port(), 1), notEnough(onlyInfo.Port(), 1), nothing(silent.Port(), 1),
      zero(silentZero.Port(), 0);
  std::vector<std::thread> queries;
  for (HalfLife* s : {&enough, &notEnough, &nothing, &zero})
    queries.emplace_back([s] { s->Query(); });
  for (std::thread& t : queries) t.join();

  // "enough" got info and players but no rules. It is still up, with only the four info rows.
  EXPECT_EQ(enough.data.GetStatusText(), L"2/12 players on HL Box")
      << "info and players are enough";
  EXPECT_EQ(enough.data.Rows(L"PropertiesTable").size(), 4u);
  EXPECT_GE(enough.seconds, 0.9);
  // Info alone, without players, counts as a failed query.
  notEnough.ExpectDown(L"Timeout", L"Timeout");
  nothing.ExpectDown(L"Timeout", L"Timeout");
  EXPECT_GE(nothing.seconds, 0.9);
  EXPECT_LT(nothing.seconds, kLate);
  // Six requests means each of the three requests is sent again after an idle second.
  EXPECT_TRUE(silent.WaitForRequests(6, 10s)) << "missing requests go again after an idle second";

  // A time-out of 0 waits like a time-out of 1.
  zero.ExpectDown(L"Timeout", L"Timeout");
  EXPECT_GE(zero.seconds, 0.9) << "a time-out of 0 waits one idle second";
  EXPECT_TRUE(silentZero.WaitForRequests(6, 10s));
  // Exactly six: no third round.
  EXPECT_EQ(silentZero.RequestCount(), 6) << "sent once, re-sent once";
}

// Three ways the query fails before any reply: a refused port, a name that does not resolve, and
// an engine that was never created.
TEST(HalfLifeQuery, CommunicationFailures) {
  // A port nobody listens on answers with a reset. The query ends with its Winsock text instead of
  // waiting 20 seconds.
  HalfLife refused(ScriptedUdpPeer::UnusedPort(), 20);
  refused.Query();
  refused.ExpectDown(WinsockText(win::WSAECONNRESET), L"Failed to Communicate");
  EXPECT_LT(refused.seconds, kLate) << "a closed port ends the query early";

  // The address cannot be resolved, so the status is the host-not-found text.
  HalfLife unknown(1, 20);
  unknown.engine.SetAddress(L"no such host!");
  unknown.Query();
  unknown.ExpectDown(WinsockText(win::WSAHOST_NOT_FOUND), L"Failed to Communicate");

  FakeServerData data;
  DefineQueryTables(data);
  CNetworkDlg noWindow(&data);  // never created: Winsock not started
  data.BeginUpdate();
  noWindow.Query();
  data.EndUpdate();
  // Without Create only the name and the down state are checked.
  EXPECT_EQ(data.GetServerName(), L"Failed to Communicate");
  EXPECT_EQ(data.GetState(), RV_STATE_DOWN);
}

// Servers with many rules: one datagram above 2000 bytes, or the rules split
// over three datagrams (numbered the Half-Life way, or the Source way with
// its packet size), the pieces coming in any order.
TEST(HalfLifeQuery, LongAndSplitRulesShow) {
  // A hundred rules with 10-character values. The bounds keep the one reply above 2000 bytes but
  // small enough to split in three.
  S::Rules many;
  for (int i = 0; many.size() < 100; ++i) many.push_back({"sv_rule_" + std::to_string(i), std::string(10, 'v')});
  const std::string longRules = S::RulesReply(many);
  ASSERT_GT(longRules.size(), 2100u);
  ASSERT_LT(longRules.size(), 3000u);
  // Three pieces with the first and last swapped, so they arrive in the order 2, 1, 0.
  const auto rulesSplit = [&](S::SplitForm form) {
    std::vector<std::string> pieces = S::Split(longRules, 3, form);
    std::swap(pieces[0], pieces[2]);
    return pieces;
  };
  // The Half-Life server with no rules of its own: only a rules request gets the given datagrams;
  // every other request goes to the plain script.
  const auto halfLifeServer = [&](std::vector<std::string> rules) -> ScriptedUdpPeer::Script {
    auto whole = S::ServeHalfLife(kHlInfo, kHlPlayers, "");
    return [whole, rules](int index, const std::string& request) {
      return request == std::string(4, '\xFF') + "rules" ? rules : whole(index, request);
    };
  };
  // The Source case splits the rules into three pieces numbered the Source way.
  S::SourceServer source = CurrentSourceServer();
  source.rules = longRules;
  source.splitRules = 3;
  source.splitForm = S::SplitForm::Source;
  ScriptedUdpPeer onePeer(halfLifeServer({longRules})),
      splitPeer(halfLifeServer(rulesSplit(S::SplitForm::HalfLife))), sourcePeer(S::Serve(source));
  HalfLife one(onePeer.Port(), 20), split(splitPeer.Port(), 20);
  Source sourceSplit(sourcePeer.Port(), 20);
  std::vector<std::thread> queries;
  queries.emplace_back([&] { one.Query(); });
  queries.emplace_back([&] { split.Query(); });
  queries.emplace_back([&] { sourceSplit.Query(); });
  for (std::thread& t : queries) t.join();
  for (auto* server : {&one, &split}) {
    EXPECT_EQ(server->data.GetStatusText(), L"2/12 players on HL Box") << server->Status();
    // 4 info rows + 100 rules = 104 rows.
    EXPECT_EQ(server->data.Rows(L"PropertiesTable").size(), 4u + many.size());
    EXPECT_LT(server->seconds, kLate) << "every reply came: no wait for the time-out";
  }
  EXPECT_EQ(sourceSplit.data.GetStatusText(), L"1/16 players on Source Box") << sourceSplit.Status();
  // 10 info rows + 100 rules = 110 rows.
  EXPECT_EQ(sourceSplit.data.Rows(L"PropertiesTable").size(), 10u + many.size());
  EXPECT_LT(sourceSplit.seconds, kLate);
}

// After the first request, junk is sent without pause. The query must still end at its one-second
// time-out as a normal timeout.
TEST(HalfLifeQuery, AFloodCannotHoldTheQuery) {
  std::atomic<bool> stop{false};
  ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
  std::thread flood([&] {
    // The flood waits for a request, which gives the peer a client to send to. It gives up after
    // 30 s, so the thread always ends.
    if (!peer.WaitForRequests(1, 30s)) return;
    while (!stop) peer.SendToClient("junk that is no reply");
  });
  HalfLife server(peer.Port(), 1);
  server.Query();
  // Stop the flood only once the query has returned, so the flood covers the whole query.
  stop = true;
  flood.join();
  server.ExpectDown(L"Timeout", L"Timeout");
  EXPECT_LT(server.seconds, kLate);
}

// A current Source server answers every first request with its challenge.
TEST(SourceQuery, CurrentServerAsksForTheChallengeOnInfoToo) {
  ScriptedUdpPeer peer(A2SScript::Serve(CurrentSourceServer()));
  // With a time-out of 1 the first idle second is also the last: only
  // requests sent again as soon as the challenge comes can be answered.
  Source server(peer.Port(), 1);
  server.Query();
  EXPECT_EQ(server.data.GetStatusText(), L"1/16 players on Source Box") << server.Status();
  EXPECT_EQ(server.data.GetAuxStatus(), L"de_dust2");
  EXPECT_EQ(server.data.GetState(), 1);
  EXPECT_EQ(server.data.Rows(L"UsersTable"), (Rows{{L"Cy", L"3", L"00:00:10"}}));
  const Rows properties = server.data.Rows(L"PropertiesTable");
  ASSERT_EQ(properties.size(), 12u);
  EXPECT_NE(std::find(properties.begin(), properties.end(),
                      std::vector<std::wstring>{L"Game Dir", L"cstrike"}),
            properties.end());
  EXPECT_LT(server.seconds, kLate);

  const std::string ff(4, '\xFF');
  const std::string challenge = CurrentSourceServer().challenge;
  ASSERT_TRUE(peer.WaitForRequests(6, 10s));
  const std::vector<std::string> requests = peer.Requests();
  // The first round carries four 0xFF bytes where the challenge goes. Info has none at all.
  EXPECT_EQ(requests[0], ff + "V" + ff);
  EXPECT_EQ(requests[1], ff + "U" + ff);
  EXPECT_EQ(requests[2], ff + "TSource Engine Query");
  // The second round repeats each request with the server's challenge. Info gets it after a NUL.
  EXPECT_EQ(requests[3], ff + "V" + challenge);
  EXPECT_EQ(requests[4], ff + "U" + challenge);
  EXPECT_EQ(requests[5], ff + "TSource Engine Query" + std::string(1, '\0') + challenge);
}

// Three Source servers side by side: "older" answers info without a challenge, "split" sends its
// rules in two pieces, and "noChallenge" sends challenge replies too short to use.
TEST(SourceQuery, OlderServerAndSplitRules) {
  S::SourceServer older = CurrentSourceServer();
  older.challengeInfo = false;
  S::SourceServer split = CurrentSourceServer();
  split.splitRules = 2;
  S::SourceServer noChallenge = CurrentSourceServer();
  noChallenge.challenge.clear();  // its 'A' replies are too short to count
  ScriptedUdpPeer olderPeer(A2SScript::Serve(older)), splitPeer(A2SScript::Serve(split)),
      noChallengePeer(A2SScript::Serve(noChallenge));
  Source a(olderPeer.Port(), 20), b(splitPeer.Port(), 1), c(noChallengePeer.Port(), 1);
  std::vector<std::thread> queries;
  for (Source* s : {&a, &b, &c}) queries.emplace_back([s] { s->Query(); });
  for (std::thread& t : queries) t.join();

  EXPECT_EQ(a.data.GetStatusText(), L"1/16 players on Source Box") << a.Status();
  EXPECT_EQ(a.data.Rows(L"PropertiesTable").size(), 12u);
  ASSERT_TRUE(olderPeer.WaitForRequests(3, 10s));
  // 4 bytes of 0xFF + "TSource Engine Query" (20) = 24: the info request with no NUL and no
  // challenge.
  EXPECT_EQ(olderPeer.Requests().at(2).size(), 24u);
  // It answered info without a challenge: only players and rules go again.
  const std::vector<std::string> olderRequests = olderPeer.Requests();
  std::string sent;
  // A trace for the failure message: each request's type letter and size, e.g. "V9 ".
  for (const std::string& request : olderRequests) sent += request.substr(4, 1) + std::to_string(request.size()) + " ";
  // Five requests: the first three, then players and rules again with the challenge.
  EXPECT_EQ(olderRequests.size(), 5u) << sent;
  for (const std::string& request : olderRequests)
    EXPECT_EQ(request.find("TSource Engine Query" + std::string(1, '\0')), std::string::npos);

  EXPECT_EQ(b.data.GetStatusText(), L"1/16 players on Source Box") << b.Status();
  EXPECT_EQ(b.data.Rows(L"PropertiesTable").size(), 12u) << "split rules are put together";

  // Without a usable challenge nothing is answered, and the query times out.
  c.ExpectDown(L"Timeout", L"Timeout");
}

// One engine queries three times: a good server, a silent one, and the good one again. Each query
// must ignore what the last one left behind.
TEST(SourceQuery, OneEngineQueryAfterQuery) {
  // Every request answered twice: extra notices and datagrams are left over.
  S::SourceServer twice = CurrentSourceServer();
  // The peer sends each scripted answer twice.
  ScriptedUdpPeer good([twice](int index, const std::string& request) {
    std::vector<std::string> answer = A2SScript::Serve(twice)(index, request);
    answer.insert(answer.end(), answer.begin(), answer.end());
    return answer;
  });
  ScriptedUdpPeer silent(ScriptedUdpPeer::Silent());
  Source server(good.Port(), 20);
  server.Query();
  // Duplicated replies still give one user row.
  EXPECT_EQ(server.data.Rows(L"UsersTable").size(), 1u) << server.Status();

  server.engine.SetPort(silent.Port());
  server.engine.SetTimeout(1);
  server.Query();
  server.ExpectDown(L"Timeout", L"Timeout");

  server.engine.SetPort(good.Port());
  server.engine.SetTimeout(20);
  server.Query();
  EXPECT_EQ(server.data.GetStatusText(), L"1/16 players on Source Box");
  EXPECT_EQ(server.data.Rows(L"UsersTable").size(), 1u);
  // Twelve rows, as from a single answer, after both the doubled replies and the failed query
  // before.
  EXPECT_EQ(server.data.Rows(L"PropertiesTable").size(), 12u)
      << "each query starts with empty tables";
}

// A monitored server's socket stays after a query that went well and serves
// the next one only with that query's replies; a failed query closes it.
TEST(SourceQuery, AKeptSocketServesTheNextQueryAlone) {
  // With SetKeepSocket the engine keeps its socket after a good query. OpenDescriptors counts the
  // open descriptors before it.
  ScriptedUdpPeer good(A2SScript::Serve(CurrentSourceServer()));
  ScriptedUdpPeer silent(ScriptedUdpPeer::Silent());
  Source server(good.Port(), 20);
  server.engine.SetKeepSocket(true);
  const int before = OpenDescriptors();
  server.Query();
  EXPECT_EQ(server.data.GetStatusText(), L"1/16 players on Source Box");
  EXPECT_EQ(OpenDescriptors(), before + 1) << "kept";
  // The client port shows whether the next query uses the same socket.
  const std::uint16_t clientPort = good.ClientPort();
  // Late for the last query: the next one must not take it for its reply.
  ASSERT_TRUE(good.SendToClient(S::Players({{0, "Old", 1, 1.0f}, {1, "Older", 2, 2.0f}})));

  server.Query();
  EXPECT_EQ(server.data.GetStatusText(), L"1/16 players on Source Box");
  // One user: the stale two-player reply was not taken.
  EXPECT_EQ(server.data.Rows(L"UsersTable").size(), 1u);
  EXPECT_EQ(server.data.Rows(L"PropertiesTable").size(), 12u) << "each query starts with empty tables";
  EXPECT_EQ(good.ClientPort(), clientPort) << "the same socket";

  // A timeout on the silent server must release the kept socket.
  server.engine.SetPort(silent.Port());
  server.engine.SetTimeout(1);
  server.Query();
  server.ExpectDown(L"Timeout", L"Timeout");
  EXPECT_EQ(OpenDescriptors(), before) << "a failed query closes it";
}

// The engine is made on the GUI thread, as the plug-in does it; the
// GUI thread then stays busy (never pumps) for the whole query.
TEST(SourceQuery, ABusyGuiThreadDoesNotDelayTheQuery) {
  // The engine is created on another thread that then blocks, so it never handles messages while
  // the query runs here.
  ScriptedUdpPeer peer(A2SScript::Serve(CurrentSourceServer()));
  FakeServerData data;
  DefineQueryTables(data);
  CSourceNetworkDlg engine(&data);
  win::HANDLE created = win::CreateEvent(true, false);
  win::HANDLE released = win::CreateEvent(true, false);
  std::thread gui([&] {
    win::SetGuiThread();
    engine.Create();
    win::SetEvent(created);
    win::WaitForSingleObject(released, win::INFINITE);  // busy: no messages handled
    win::ClearGuiThread();
  });
  // Wait up to 30000 ms for Create to finish before configuring and querying.
  ASSERT_EQ(win::WaitForSingleObject(created, 30000), win::WAIT_OBJECT_0);
  engine.SetTimeout(20);
  engine.SetAddress(L"127.0.0.1");
  engine.SetPort(peer.Port());
  data.BeginUpdate();
  engine.Query();
  data.EndUpdate();
  // The GUI thread is released only after the query, so it stayed busy for all of it.
  win::SetEvent(released);
  gui.join();
  EXPECT_EQ(data.GetStatusText(), L"1/16 players on Source Box");
  win::CloseHandle(created);
  win::CloseHandle(released);
}

// A hundred Source engines, each on its own thread, query one peer at once. Every one must get the
// full answer.
TEST(SourceQuery, ManyServersAtOnce) {
  ScriptedUdpPeer peer(A2SScript::Serve(CurrentSourceServer()));
  std::vector<std::unique_ptr<Source>> servers;
  for (int i = 0; i < 100; ++i) servers.push_back(std::make_unique<Source>(peer.Port(), 20));
  std::vector<std::thread> workers;
  for (auto& s : servers) workers.emplace_back([&s] { s->Query(); });
  for (std::thread& t : workers) t.join();
  for (auto& s : servers)
    EXPECT_EQ(s->data.GetStatusText(), L"1/16 players on Source Box") << s->Status();
}
