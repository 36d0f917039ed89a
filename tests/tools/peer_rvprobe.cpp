// rvprobe end to end: the valid fixture plug-in queries a fake server on
// 127.0.0.1 through the real host, and rvprobe prints what it found.
#include "support/ElfFile.h"
#include "support/FixturePlugins.h"
#include "support/RunProgram.h"
#include "peers/ScriptedUdpPeer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

std::string Probe() { return BinDir() + "/rvprobe"; }
std::string Fixture(const std::string& name) { return (FixturePluginDir() / name).string(); }

TEST(RvprobeTest, PrintsWhatAnAnsweringServerReported) {
  // The peer gives this reply to every request: key=value lines, with a tab between name and score
  // for each player and between name and value for each rule.
  ScriptedUdpPeer server(ScriptedUdpPeer::Always(
      {"name=Probe Server\nmap=dm1\nmax=16\nplayer=Ann\t5\nplayer=Bo\t3\nrule=hostport\t27960\n"}));
  ProgramResult run = RunProgram(Probe(), {"--address", "127.0.0.1:" + std::to_string(server.Port()), "--timeout",
                                           "10", Fixture("RVTestValid.rvplugin")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Two player lines give "2 users" and, with max=16, "Players: 2/16"; each player becomes a
  // UsersTable row and the one rule a PropertiesTable row, in the reply's order.
  EXPECT_EQ(run.out,
            "Plugin: Test Valid\n"
            "Status: Server is up\n"
            "State: 2 (up, 2 users)\n"
            "Name: Probe Server\n"
            "Map: dm1\n"
            "Players: 2/16\n"
            "Table: UsersTable\tPlayers\n"
            "Columns: Name\tScore\n"
            "Row: Ann\t5\n"
            "Row: Bo\t3\n"
            "Table: PropertiesTable\tRules\n"
            "Columns: Name\tValue\n"
            "Row: hostport\t27960\n");
  // The probe sent one query only, the single "status" request.
  EXPECT_EQ(server.Requests(), std::vector<std::string>{"status"});
}

// A server's text cannot move the terminal: C0, DEL and C1 codes (CSI
// among them) print as blanks; other characters as they are.
TEST(RvprobeTest, ControlCharactersInServerTextPrintAsBlanks) {
  // The literal is cut after each hex escape so the next letter is not read as more hex digits;
  // the no-break space and é are printable and must come through unchanged.
  ScriptedUdpPeer server(ScriptedUdpPeer::Always(
      {"name=a\x01" "b\x7f" "c\xc2\x80" "d\xc2\x9b" "2Je\xc2\x9f" "f\xc2\xa0" "g\xc3\xa9\n"
       "map=\x1b[31mred\xc2\x85line\nmax=4\nplayer=x\xc2\x9by\t1\n"}));
  ProgramResult run = RunProgram(Probe(), {"--address", "127.0.0.1:" + std::to_string(server.Port()), "--timeout",
                                           "10", Fixture("RVTestValid.rvplugin")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each code, one byte or two, becomes one blank: a\x01b gives "a b", U+009B before "2J" gives "d
  // 2J", and U+009F between e and f gives "e f".
  EXPECT_NE(run.out.find("Name: a b c d 2Je f\xc2\xa0g\xc3\xa9\n"), std::string::npos) << run.out;
  // ESC turns into a blank after the separator's space, hence two spaces, and its "[31m" stays as
  // plain text; U+0085 becomes the blank in "red line".
  EXPECT_NE(run.out.find("Map:  [31mred line\n"), std::string::npos) << run.out;
  // The tab here is the column separator rvprobe prints between name and score, not server text.
  EXPECT_NE(run.out.find("Row: x y\t1\n"), std::string::npos) << run.out;
}

TEST(RvprobeTest, ASilentServerGivesOne) {
  // Nothing listens on UnusedPort, so with a one-second time-out the probe reports the server down
  // and exits with 1.
  ProgramResult run = RunProgram(Probe(), {"--address", "127.0.0.1:" + std::to_string(ScriptedUdpPeer::UnusedPort()),
                                           "--timeout", "1", Fixture("RVTestValid.rvplugin")});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.out.find("State: -3 (down)\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Status: No reply\n"), std::string::npos) << run.out;
}

TEST(RvprobeTest, UsageAndLoadErrorsGiveTwo) {
  const std::string valid = Fixture("RVTestValid.rvplugin");
  // Each argument list is malformed in one way, such as no arguments, no port, port 0 or 70000, a
  // time-out that is no number, an unknown option or two plug-ins; each must give 2 and the usage
  // line on stderr.
  const std::vector<std::vector<std::string>> usage = {
      {},
      {valid},
      {"--address", "127.0.0.1", valid},
      {"--address", "127.0.0.1:0", valid},
      {"--address", "127.0.0.1:70000", valid},
      {"--address", "127.0.0.1:27015", "--timeout", "soon", valid},
      {"--address", "127.0.0.1:27015", "--bogus", valid},
      {"--address", "127.0.0.1:27015", valid, valid},
      {"--address", "127.0.0.1:27015", "--password", "pw", valid},
      {"--address", "127.0.0.1:27015", valid, "--rcon"},
      {"--address", "127.0.0.1:27015", "--ping-first", valid},
  };
  for (const auto& args : usage) {
    ProgramResult run = RunProgram(Probe(), args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("usage: rvprobe"), std::string::npos) << run.err;
  }
  // A plug-in that fails to load also gives 2, with the loader's message and nothing on stdout.
  ProgramResult broken = RunProgram(Probe(), {"--address", "127.0.0.1:27015", Fixture("RVTestNoGuid.rvplugin")});
  EXPECT_EQ(broken.exitCode, 2);
  EXPECT_NE(broken.err.find("The plugin RVTestNoGuid.rvplugin did not contain a plugin GUID."), std::string::npos)
      << broken.err;
  EXPECT_TRUE(broken.out.empty());
}

// A plug-in path that is no plug-in file is refused at once: a FIFO (whose
// open would wait for a writer for ever), a folder, a copy whose dynamic
// segment points far outside the image (the loader would crash on it).
TEST(RvprobeTest, APathThatIsNoSoundPluginFileGivesTwo) {
  TempDir dir("rvprobepath");
  ASSERT_TRUE(dir.Ok());
  const std::string fifo = (dir / "pipe.rvplugin").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ElfFile damaged(Fixture("RVTestValid.rvplugin"));
  ASSERT_TRUE(damaged.Ok());
  // Edits the first PT_DYNAMIC program header of the loaded image, which Save then writes out as a
  // copy, so the fixture file itself stays as it was.
  damaged.Edit<Elf64_Phdr>(damaged.FirstSegment(PT_DYNAMIC), [](Elf64_Phdr& s) { s.p_vaddr = 0x7fff00000000; });
  const std::string copy = (dir / "damaged.rvplugin").string();
  ASSERT_TRUE(damaged.Save(copy));
  // The FIFO, the folder itself and the damaged copy must each be refused with exit 2, both
  // messages on stderr and nothing on stdout.
  for (const std::string& path : {fifo, dir.Path().string(), copy}) {
    SCOPED_TRACE(path);
    ProgramResult run = RunProgram(Probe(), {"--address", "127.0.0.1:27015", path});
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find(path + " is not a usable plug-in"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("is not a valid Ravensight plugin."), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
}

TEST(RvprobeTest, ConsoleCommandToAPluginWithoutConsoleGivesTwo) {
  ScriptedUdpPeer server(ScriptedUdpPeer::Silent());
  ProgramResult run = RunProgram(Probe(), {"--address", "127.0.0.1:" + std::to_string(server.Port()), "--rcon",
                                           "status", "--password", "pw", Fixture("RVTestValid.rvplugin")});
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_NE(run.err.find("the plug-in has no remote console for the server"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty()) << run.out;
  // No request reached the server, so rvprobe refused before sending anything.
  EXPECT_EQ(server.RequestCount(), 0);
}

TEST(RvprobeTest, AThrowingPingIsShownAsAnError) {
  // Nothing answers on 27015; the throwing plug-in's partial status, "Half written", is still
  // printed, and the error goes to stderr with exit code 1.
  ProgramResult run = RunProgram(Probe(), {"--address", "127.0.0.1:27015", "--timeout", "1",
                                           Fixture("RVTestThrows.rvplugin")});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.out.find("Status: Half written\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("A error occured in an unknown plugin while pinging \"127.0.0.1:27015\"."), std::string::npos)
      << run.err;
}

}  // namespace
