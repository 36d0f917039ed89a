// The Tribes 2 query engine against scripted servers on 127.0.0.1 that
// repeat their replies: a repeated reply replaces what the one before it
// gave, so a flood of repeats cannot grow the tables.
#include "peers/ScriptedUdpPeer.h"
#include "peers/Tribes2Script.h"
#include "plugins/engines/MonitoredEngine.h"
#include "tribes/Tribes2NetworkDlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace peer_Tribes2Query {

using Script = Tribes2Script;

namespace {

constexpr double kLate = 8.0;
// Few enough that a socket's receive buffer holds them all.
constexpr int kRepeats = 50;

struct Tribes2 : Monitored<tribes::Tribes2NetworkDlg> {
  Tribes2(std::uint16_t port, int timeout) : Monitored(port, timeout) {
    data.DefineTable(L"UsersTable", {L"Name", L"Team", L"Score", L"Type"});
  }
};

std::string StatusReply() {
  Script::Status status;
  status.text = "1\nStorm\tx\n1\n" + Script::PlayerLine(8, "Ann", "Storm", "12");
  return status.Reply();
}

const Rows kRules = {{L"queryversion", L"3"}, {L"minimum_net_protocol", L"7"}, {L"build_version", L"25034"},
                     {L"game_rule", L"Classic"}, {L"mission", L"CTF"}, {L"status", L"1"},
                     {L"dedicated", L"1"}, {L"bot_count", L"1"}, {L"cpu_speed", L"1800"},
                     {L"info", L"Welcome"}, {L"numteams", L"1"}};

}  // namespace

TEST(Tribes2Query, RepeatedRepliesReplaceTheirRows) {
  const struct {
    const char* what;
    // The answers to the info request; the status request gets one status reply.
    std::vector<std::string> infoAnswer;
  } kCases[] = {
      {"info reply repeated", std::vector<std::string>(kRepeats, Script::Info("3", "T2 Box"))},
      {"status replies before the info reply", [] {
         std::vector<std::string> answer(kRepeats, StatusReply());
         answer.push_back(Script::Info("3", "T2 Box"));
         return answer;
       }()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> infoAnswer = c.infoAnswer;
    ScriptedUdpPeer peer([infoAnswer](int, const std::string& request) -> std::vector<std::string> {
      if (request == Script::InfoRequest()) return infoAnswer;
      if (request == Script::StatusRequest()) return {StatusReply()};
      return {};
    });
    Tribes2 query(peer.Port(), 5);
    query.Query();
    EXPECT_EQ(query.Status(), "2/32 players on T2 Box");
    EXPECT_EQ(query.data.Rows(L"PropertiesTable"), kRules);
    EXPECT_EQ(query.data.Rows(L"UsersTable"), (Rows{{L"Ann", L"Storm", L"12", L"Normal"}}));
    EXPECT_LT(query.seconds, kLate);
  }
}

// A server that answers the info request with a burst of info replies and
// never the status request: the status request leaves once after the first
// info reply and then once per idle second, not once per info datagram.
TEST(Tribes2Query, RepeatedInfoRepliesDoNotEachSendTheStatusRequest) {
  std::atomic<int> statusRequests{0};
  ScriptedUdpPeer peer([&statusRequests](int, const std::string& request) -> std::vector<std::string> {
    if (request == Script::InfoRequest()) return std::vector<std::string>(kRepeats, Script::Info("3", "T2 Box"));
    if (request == Script::StatusRequest()) ++statusRequests;
    return {};
  });
  const int timeout = 2;
  Tribes2 query(peer.Port(), timeout);
  query.Query();
  EXPECT_GE(statusRequests.load(), 1);
  // The first, one per idle second of the time limit, one at the tick after it.
  EXPECT_LE(statusRequests.load(), timeout + 2);
}

}  // namespace peer_Tribes2Query
