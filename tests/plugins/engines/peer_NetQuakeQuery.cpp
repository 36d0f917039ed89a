// The NetQuake query engine against scripted servers on 127.0.0.1: what it
// asks for (each reply asks only for the next item of its own chain, an idle
// second for every missing one), and servers that keep offering rules,
// whose rows the table's bound stops.
#include "RVServices/RVTable.h"
#include "netquake/NetQuakeNetworkDlg.h"
#include "peers/NetQuakeScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "plugins/engines/MonitoredEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_NetQuakeQuery {

using namespace std::chrono_literals;
using Script = NetQuakeScript;

namespace {

// Generous: the machine may be loaded; only an endless query exceeds it.
constexpr double kLate = 8.0;

struct NetQuake : Monitored<netquake::NetQuakeNetworkDlg> {
  NetQuake(std::uint16_t port, int timeout) : Monitored(port, timeout) {
    data.DefineTable(L"UsersTable", {L"Name", L"Score", L"Time", L"Address", L"Shirt", L"Pants"});
  }
};

Script TwoPlayersThreeRules() {
  Script server;
  server.players = {{"Ann", 0x4D, 12, 3725, "10.0.0.2:26001"}, {"Bo", 0x00, -3, 59, "10.0.0.3:26001"}};
  server.rules = {{"sv_gravity", "800"}, {"teamplay", "0"}, {"fraglimit", "20"}};
  return server;
}

std::string PlayerRequest(int number) { return Script::Packet(0x03, std::string(1, static_cast<char>(number))); }
std::string RuleRequest(const std::string& previous) { return Script::Packet(0x04, previous + '\0'); }

std::multiset<std::string> Sorted(const std::vector<std::string>& requests) {
  return {requests.begin(), requests.end()};
}

}  // namespace

// 2 players and 3 rules: the info, players 0 and 1, the rule chain "",
// sv_gravity, teamplay, fraglimit (its empty reply ends it) — seven requests.
TEST(NetQuakeQuery, AsksOnlyForTheNextItemOfTheChainThatAnswered) {
  const Script server = TwoPlayersThreeRules();
  ScriptedUdpPeer peer([server](int, const std::string& request) { return server.Answer(request); });
  NetQuake query(peer.Port(), 30);
  query.Query();
  EXPECT_EQ(query.Status(), "2/16 players on NQ Box");
  EXPECT_EQ(query.data.Rows(L"UsersTable").size(), 2u);
  EXPECT_EQ(query.data.Rows(L"PropertiesTable").size(), 5u);
  EXPECT_LT(query.seconds, kLate) << "a complete answer does not wait for the time-out";
  const std::vector<std::string> requests = peer.RequestsSoFar(10s);
  EXPECT_EQ(Sorted(requests), (std::multiset<std::string>{Script::InfoRequest(), PlayerRequest(0), PlayerRequest(1),
                                                          RuleRequest(""), RuleRequest("sv_gravity"),
                                                          RuleRequest("teamplay"), RuleRequest("fraglimit")}))
      << requests.size() << " requests";
}

// Lost datagrams: the first request for player 1 and the first for the
// rule after "teamplay" go unanswered; the idle second asks again for what
// is missing, and the query completes.
TEST(NetQuakeQuery, AnIdleSecondAsksAgainForWhatIsMissing) {
  const Script server = TwoPlayersThreeRules();
  auto dropped = std::make_shared<std::set<std::string>>();
  auto lock = std::make_shared<std::mutex>();
  ScriptedUdpPeer peer([server, dropped, lock](int, const std::string& request) -> std::vector<std::string> {
    std::lock_guard<std::mutex> hold(*lock);
    if ((request == PlayerRequest(1) || request == RuleRequest("teamplay")) && dropped->insert(request).second)
      return {};
    return server.Answer(request);
  });
  NetQuake query(peer.Port(), 30);
  query.Query();
  EXPECT_EQ(query.Status(), "2/16 players on NQ Box");
  EXPECT_EQ(query.data.Rows(L"UsersTable").size(), 2u);
  EXPECT_EQ(query.data.Rows(L"PropertiesTable").size(), 5u);
  EXPECT_LT(query.seconds, kLate);
  const std::vector<std::string> requests = peer.RequestsSoFar(10s);
  EXPECT_GE(std::count(requests.begin(), requests.end(), PlayerRequest(1)), 2);
  EXPECT_GE(std::count(requests.begin(), requests.end(), RuleRequest("teamplay")), 2);
}

// Servers that keep offering new rules: answering every rule request with a
// rule never seen (short ones, which reach the bound of rows, and long ones,
// which reach the bound of text), or flooding rule replies nobody asked for.
// The rules table stops at its bound, the chain ends there, and the query
// ends within its time.
TEST(NetQuakeQuery, EndlessRulesStopAtTheTablesBound) {
  constexpr int kTimeout = 20;
  const struct {
    const char* what;
    std::size_t valueSize;
    bool unasked;
  } kCases[] = {{"short rules, answered", 1, false},
                {"long rules, answered", 4000, false},
                {"short rules, unasked", 1, true},
                {"long rules, unasked", 4000, true}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    auto count = std::make_shared<std::atomic<int>>(0);
    const std::string value(c.valueSize, 'v');
    const auto newRule = [count, value] {
      return Script::Packet(0x85, "r" + std::to_string((*count)++) + '\0' + value + '\0');
    };
    Script server;
    const bool unasked = c.unasked;
    ScriptedUdpPeer peer([server, unasked, newRule](int, const std::string& request) -> std::vector<std::string> {
      if (request.size() > 4 && request[4] == '\x04') {
        if (unasked) return {};
        return {newRule()};
      }
      return server.Answer(request);
    });
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      if (!unasked || !peer.WaitForRequests(1, 30s)) return;
      while (!stop) peer.SendToClient(newRule());
    });
    // Ten thousand round trips must fit in the time even on a loaded machine;
    // a full table ends the query long before it.
    NetQuake query(peer.Port(), kTimeout);
    query.Query();
    stop = true;
    flood.join();
    const auto rules = query.data.Rows(L"PropertiesTable");
    std::size_t bytes = 0;
    for (const auto& row : rules)
      for (const auto& cell : row) bytes += cell.size() * sizeof(wchar_t);
    EXPECT_LE(rules.size(), static_cast<std::size_t>(RVTable::kMaxRows));
    EXPECT_LE(bytes, RVTable::kMaxTextBytes);
    // The table filled up (by rows or by text): that ends the rule chain.
    EXPECT_TRUE(rules.size() == static_cast<std::size_t>(RVTable::kMaxRows) ||
                bytes + (value.size() + 16) * sizeof(wchar_t) > RVTable::kMaxTextBytes)
        << rules.size() << " rows, " << bytes << " bytes";
    EXPECT_EQ(query.Status(), "0/16 players on NQ Box");
    EXPECT_LT(query.seconds, 2 * kTimeout + kLate);
  }
}

}  // namespace peer_NetQuakeQuery
