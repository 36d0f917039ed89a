// The Quake-engine plug-ins' remote console end to end: rvprobe loads the
// built plug-in into the real host, stores the console password as the
// settings page does, and sends one command through the server's session.
// Every plug-in against a scripted server in its reply format, a silent
// server, and Kyanite against the real Quake 3 engine server.
#include "peers/ScriptedUdpPeer.h"
#include "support/Quake3Server.h"
#include "support/RequirePeer.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

ProgramResult Console(const std::string& plugin, std::uint16_t port, const std::string& command,
                      const std::string& password, const std::string& timeout = "5") {
  return RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(port), "--timeout", timeout,
                                            "--rcon", command, "--password", password,
                                            BinDir() + "/plugins/" + plugin + ".rvplugin"});
}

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
    runs.push_back({std::move(peer), std::async(std::launch::async, Console, row.plugin, port, "rcon status",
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
  ProgramResult run = Console("Nephrite", peer.Port(), "status", "pw", "1");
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

  ProgramResult status = Console("Kyanite", server.Port(), "status", password, "10");
  EXPECT_EQ(status.exitCode, 0) << status.err << server.LogTail();
  EXPECT_NE(status.out.find("map: oa_dm1\n"), std::string::npos) << status.out;

  // A wrong password is answered by the server like any command.
  ProgramResult refused = Console("Kyanite", server.Port(), "status", password + "x", "10");
  EXPECT_EQ(refused.exitCode, 0) << refused.err;
  EXPECT_EQ(refused.out, "Bad rconpassword.\n");

  // The list of variables comes in many datagrams; its last line counts them.
  ProgramResult cvars = Console("Kyanite", server.Port(), "cvarlist", password, "10");
  EXPECT_EQ(cvars.exitCode, 0) << cvars.err;
  EXPECT_GT(std::count(cvars.out.begin(), cvars.out.end(), '\n'), 100) << cvars.out;
  EXPECT_NE(cvars.out.find("sv_hostname"), std::string::npos);
  EXPECT_NE(cvars.out.find(" total cvars\n"), std::string::npos) << cvars.out;
}
