// The Quake-engine plug-ins' remote console end to end: rvprobe loads the
// built plug-in into the real host, stores the console password as the
// settings page does, and sends one command through the server's session.
// Every plug-in against a scripted server in its reply format, a silent
// server, and Kyanite against the real Quake 3 engine server.
#include "peers/ScriptedUdpPeer.h"
#include "support/Quake3Server.h"
#include "support/ConsoleProbe.h"
#include "support/RequirePeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace {

const std::string kPrint = "\xff\xff\xff\xffprint\n";
// QuakeWorld servers put one letter after the four FF bytes.
const std::string kWorldPrint = "\xff\xff\xff\xffn";

}  // namespace

TEST(QuakeConsole, EveryPluginSendsThroughItsSessionAndJoinsItsReply) {
  struct Row {
    std::string plugin;
    std::string header;
  };
  const std::vector<Row> rows = {
      {"Epidote", kPrint}, {"Feldspar", kPrint}, {"Galena", kPrint},  {"Hematite", kPrint},
      {"Kingpin", kPrint}, {"Ilmenite", kPrint}, {"Jasper", kPrint},  {"Soldier", kPrint},
      {"Kyanite", kPrint}, {"Lazulite", kPrint}, {"Nephrite", kWorldPrint},
  };
  struct Run {
    std::unique_ptr<ScriptedUdpPeer> peer;
    std::future<ProgramResult> result;
  };
  // Each waits out the quiet period after the reply, so they run side by side.
  std::vector<Run> runs;
  for (const Row& row : rows) {
    auto peer = std::make_unique<ScriptedUdpPeer>(
        ScriptedUdpPeer::Always({row.header + "map: q3dm1\nnum sco", row.header + "re\n\n0   5\n"}));
    const std::uint16_t port = peer->Port();
    runs.push_back({std::move(peer), std::async(std::launch::async, ConsoleProbe, row.plugin, port, "rcon status",
                                                "pass word", "5")});
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ProgramResult run = runs[i].result.get();
    EXPECT_EQ(run.exitCode, 0) << rows[i].plugin << ": " << run.err;
    EXPECT_EQ(run.out, "map: q3dm1\nnum score\n0   5\n") << rows[i].plugin;
    EXPECT_EQ(runs[i].peer->Requests(), std::vector<std::string>{"\xff\xff\xff\xffrcon \"pass word\" status\0"s})
        << rows[i].plugin;
  }
}

TEST(QuakeConsole, ASilentServerGivesTimeout) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
  ProgramResult run = ConsoleProbe("Nephrite", peer.Port(), "status", "pw", "1");
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, "Timeout\n");
  EXPECT_EQ(peer.RequestCount(), 1);
}

TEST(QuakeConsole, KyaniteAgainstTheRealQuake3Server) {
  RV_REQUIRE_PEER(Quake3Server::Missing());

  Quake3Server server({});
  ASSERT_TRUE(server.Started()) << "could not start " << Quake3Server::kProgram;
  ASSERT_TRUE(server.WaitUntilAnswering(std::chrono::seconds(120))) << server.LogTail();
  const std::string password = server.GetOptions().rconPassword;

  ProgramResult status = ConsoleProbe("Kyanite", server.Port(), "status", password, "10");
  EXPECT_EQ(status.exitCode, 0) << status.err << server.LogTail();
  EXPECT_NE(status.out.find("map: oa_dm1\n"), std::string::npos) << status.out;

  // A wrong password is answered by the server like any command.
  ProgramResult refused = ConsoleProbe("Kyanite", server.Port(), "status", password + "x", "10");
  EXPECT_EQ(refused.exitCode, 0) << refused.err;
  EXPECT_EQ(refused.out, "Bad rconpassword.\n");

  // The list of variables comes in many datagrams; its last line counts them.
  ProgramResult cvars = ConsoleProbe("Kyanite", server.Port(), "cvarlist", password, "10");
  EXPECT_EQ(cvars.exitCode, 0) << cvars.err;
  EXPECT_GT(std::count(cvars.out.begin(), cvars.out.end(), '\n'), 100) << cvars.out;
  EXPECT_NE(cvars.out.find("sv_hostname"), std::string::npos);
  EXPECT_NE(cvars.out.find(" total cvars\n"), std::string::npos) << cvars.out;
}

// A server that sends a line every 300 ms, each within the quiet period: the
// console shows what came once the reply's 30 s are up, and rvprobe prints
// it, while the server still sends.
TEST(QuakeConsole, AReplyThatKeepsComingIsPrintedAtItsLimit) {
  ScriptedUdpPeer peer(ScriptedUdpPeer::Silent());
  std::atomic<bool> done{false};
  std::thread server([&] {
    if (!peer.WaitForRequests(1, std::chrono::seconds(60))) return;
    const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done && std::chrono::steady_clock::now() < stop) {
      peer.SendToClient(kPrint + "line\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
  });
  ProgramResult run = ConsoleProbe("Epidote", peer.Port(), "cvarlist", "pw", "5");
  done = true;
  server.join();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GT(std::count(run.out.begin(), run.out.end(), '\n'), 50) << run.out;
  EXPECT_EQ(run.out.find("line\n"), 0u);
}
