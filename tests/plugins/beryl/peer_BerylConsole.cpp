// Beryl's console end to end: rvprobe loads the built plug-in into the real
// host, queries the scripted GameSpy-1 server once (--ping-first) and sends
// one command through the server's session. The command goes to the game
// port the reply named ("hostport"), never to the query port, and not at all
// while that rule is missing or no port.
#include "peers/GameSpy1Script.h"
#include "peers/ScriptedUdpPeer.h"
#include "support/RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// The prefix each scripted console datagram starts with; the run's output shows it stripped.
const std::string kPrint = "\xff\xff\xff\xffprint\n";
// What rvprobe prints, exiting with 1, when the command is not sent for want of a usable game
// port.
const std::string kUpdate = "You must update this server's data before RCON can occur.\n";

// Runs rvprobe against the query port with a one-second timeout; the password holds a space, so
// the sent request shows it quoted. --ping-first is added only when asked.
ProgramResult Console(std::uint16_t queryPort, bool pingFirst, const std::string& command = "rcon status") {
  std::vector<std::string> args = {"--address", "127.0.0.1:" + std::to_string(queryPort), "--timeout", "1",
                                   "--rcon",    command,   "--password", "pass word"};
  if (pingFirst) args.push_back("--ping-first");
  args.push_back(BinDir() + "/plugins/Beryl.rvplugin");
  return RunProgram(BinDir() + "/rvprobe", args);
}

// A query peer answering every status request with the hostname, the map and the given extra
// rules.
ScriptedUdpPeer::Script StatusServer(const std::string& body) {
  return ScriptedUdpPeer::Always(GameSpy1Script::Reply({"\\hostname\\Omaha\\mapname\\obj/obj_team3" + body}, 12));
}

}  // namespace

TEST(BerylConsole, TheCommandGoesToTheReportedGamePort) {
  // The reply comes in two datagrams split inside "num score"; the output joins them as one text.
  ScriptedUdpPeer console(ScriptedUdpPeer::Always({kPrint + "map: obj/obj_team3\nnum sco", kPrint + "re\n\n0   5\n"}));
  ScriptedUdpPeer query(StatusServer("\\hostport\\" + std::to_string(console.Port())));
  const ProgramResult run = Console(query.Port(), true);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "map: obj/obj_team3\nnum score\n0   5\n");
  // One request reached the console port: the password quoted, then the command after rcon, with a
  // closing NUL kept by the s literal.
  EXPECT_EQ(console.Requests(), std::vector<std::string>{"\xff\xff\xff\xffrcon \"pass word\" status\0"s});
  ASSERT_GT(query.RequestCount(), 0);
  // The query port only ever saw status requests, so the command never went there.
  for (const std::string& request : query.Requests()) EXPECT_EQ(request, GameSpy1Script::StatusRequest());
}

TEST(BerylConsole, WithoutAUsableGamePortNothingIsSent) {
  ScriptedUdpPeer console(ScriptedUdpPeer::Always({kPrint + "ok\n"}));
  const std::string port = std::to_string(console.Port());
  struct Case {
    const char* what;
    bool pingFirst;
    bool silent;
    std::string body;
  };
  // Without --ping-first the session holds no reply to take a port from; the other cases have a
  // reply whose hostport is missing, empty, 0, too large or not just digits.
  const std::vector<Case> cases = {
      {"not queried yet", false, false, "\\hostport\\" + port},
      {"the server never answered", true, true, ""},
      {"no hostport rule", true, false, ""},
      {"an empty hostport", true, false, "\\hostport\\\\gametype\\obj"},
      {"port 0", true, false, "\\hostport\\0"},
      {"beyond 65535", true, false, "\\hostport\\65536"},
      {"more text after the port", true, false, "\\hostport\\" + port + " +exec x"},
      {"a sign", true, false, "\\hostport\\+" + port},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUdpPeer query(c.silent ? ScriptedUdpPeer::Silent() : StatusServer(c.body));
    const ProgramResult run = Console(query.Port(), c.pingFirst);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(run.out, kUpdate);
    for (const std::string& request : query.Requests()) EXPECT_EQ(request, GameSpy1Script::StatusRequest());
  }
  // The console peer outlives every case and must have received nothing at all.
  EXPECT_EQ(console.RequestCount(), 0);
}
