// The Half-Life family plug-ins' remote consoles end to end: rvprobe loads
// the built plug-in into the real host, stores the console password as the
// settings page does, and sends one command through the server's session:
// Agate and Cinnabar over Source RCON (TCP), Dolomite over Half-Life RCON
// (UDP), each against a scripted server on 127.0.0.1.
#include "peers/HalfLifeRconScript.h"
#include "peers/ScriptedUdpPeer.h"
#include "peers/SourceRconPeer.h"
#include "support/ConsoleProbe.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

using namespace std::string_literals;

TEST(HalfLifeConsole, SourcePluginsSendThroughTheirSessions) {
  for (const std::string plugin : {"Agate", "Cinnabar"}) {
    SourceRconPeer peer(SourceRconPeer::Server("pass word", {"hostname: box\nmap", "     : de_dust\n"}));
    ProgramResult run = ConsoleProbe(plugin, peer.Port(), "rcon status", "pass word");
    EXPECT_EQ(run.exitCode, 0) << plugin << ": " << run.err;
    EXPECT_EQ(run.out, "hostname: box\nmap     : de_dust\n") << plugin;
    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 2u) << plugin;
    EXPECT_EQ(requests[0].body, "pass word");
    EXPECT_EQ(requests[1].bytes, SourceRconPeer::Make(requests[0].id, 2, "status"));

    SourceRconPeer refusing(SourceRconPeer::Server("right", {}));
    ProgramResult wrong = ConsoleProbe(plugin, refusing.Port(), "status", "wrong");
    EXPECT_EQ(wrong.out, "Bad RCON Password.\n") << plugin;
  }
}

TEST(HalfLifeConsole, DolomiteSendsThroughItsSession) {
  HalfLifeRconScript::Options options;
  options.password = "pw";
  options.reply = {HalfLifeRconScript::Print("players: 2\n\nname Ann\n")};
  ScriptedUdpPeer peer(HalfLifeRconScript::Server(options));
  ProgramResult run = ConsoleProbe("Dolomite", peer.Port(), "status", "pw");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "players: 2\nname Ann\n");
  EXPECT_EQ(peer.Requests(), (std::vector<std::string>{"\xff\xff\xff\xff" "challenge rcon\0"s,
                                                       "\xff\xff\xff\xff" "rcon 1234567890 pw status\0"s}));
}

TEST(HalfLifeConsole, SilentServersGiveTimeout) {
  auto source = std::async(std::launch::async, [] {
    SourceRconPeer peer([](int, const SourceRconPeer::Packet&) { return SourceRconPeer::Reply{}; });
    return ConsoleProbe("Agate", peer.Port(), "status", "pw", "1");
  });
  ScriptedUdpPeer silent(ScriptedUdpPeer::Silent());
  ProgramResult halfLife = ConsoleProbe("Dolomite", silent.Port(), "status", "pw", "1");
  EXPECT_EQ(halfLife.exitCode, 1) << halfLife.err;
  EXPECT_EQ(halfLife.out, "Timeout\n");
  // The challenge request, then the command without a challenge.
  EXPECT_EQ(silent.RequestCount(), 2);
  ProgramResult sourceRun = source.get();
  EXPECT_EQ(sourceRun.exitCode, 1) << sourceRun.err;
  EXPECT_EQ(sourceRun.out, "Timeout\n");
}
