// The refresh benchmark's programs work together: refresh_pass brings three
// servers of the fake farm through their first ping with the real plug-in
// and counts them answered, and refresh_floor gets every answer the same
// way. Nothing here is timed.
#include "peers/ScriptedUdpPeer.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"

#include "win/shell.h"
#include "win/text.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The bench programs sit in a bench directory next to the binaries directory.
std::string BenchDir() { return BinDir() + "/../bench"; }

// The farm runs until it is told to stop.
class Farm {
 public:
  // A process id above zero means the farm started; the ports file passed in is later handed to
  // the programs as their server list.
  Farm(const std::string& protocol, int count, const fs::path& portsFile) {
    m_pid = win::StartProcess({win::Utf8ToWide(BenchDir() + "/fake_farm"), L"--protocol", win::Utf8ToWide(protocol),
                               L"--count", std::to_wstring(count), L"--ports-file", portsFile.wstring()},
                              L"");
  }
  ~Farm() {
    // SIGTERM goes only to a farm that started, and ends it when the test case's scope closes.
    if (m_pid > 0) kill(m_pid, SIGTERM);
  }
  bool Started() const { return m_pid > 0; }

 private:
  int m_pid = -1;
};

// Polls every 10 ms for up to 60 seconds; the tests wait for the ports file before passing it to
// the programs.
bool WaitForFile(const fs::path& file) {
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(file)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(RefreshPass, EveryFakeServerAnswersThroughItsPlugin) {
  struct Case {
    const char* protocol;
    const char* plugin;
  } cases[] = {{"quake3", "Kyanite"}, {"source", "Agate"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plugin);
    TempDir dir{"rvbench"};
    fs::path ports = dir / "ports";
    Farm farm(c.protocol, 3, ports);
    ASSERT_TRUE(farm.Started());
    ASSERT_TRUE(WaitForFile(ports));
    ProgramResult r = RunProgram(BenchDir() + "/refresh_pass",
                                 {"--plugin", c.plugin, "--servers", ports.string(), "--timeout", "5", "--limit", "120"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The trailing space in each expected text stops a count such as 30 from matching 3.
    EXPECT_NE(r.out.find("servers 3 monitored 3 finished 3 answered 3 "), std::string::npos) << r.out << r.err;
    EXPECT_NE(r.out.find("later_finished 3 later_answered 3 "), std::string::npos) << r.out << r.err;

    // refresh_floor reads the same ports file by protocol alone, with no plug-in, over two passes.
    ProgramResult floor = RunProgram(BenchDir() + "/refresh_floor",
                                     {"--protocol", c.protocol, "--servers", ports.string(), "--passes", "2"});
    EXPECT_EQ(floor.exitCode, 0) << floor.err;
    EXPECT_NE(floor.out.find("servers 3 answered 3 "), std::string::npos) << floor.out << floor.err;
    EXPECT_NE(floor.out.find("later_answered 3 "), std::string::npos) << floor.out << floor.err;
  }
}

TEST(RefreshPass, ServersThatDoNotAnswerFinishAsDown) {
  TempDir dir{"rvbench"};
  fs::path list = dir / "servers";
  // Ports nothing listens on: each query ends with an error, none answers.
  std::ofstream(list) << "127.0.0.1:" << ScriptedUdpPeer::UnusedPort() << "\n127.0.0.1:" << ScriptedUdpPeer::UnusedPort()
                      << "\n";
  // A one-second timeout keeps the unanswered queries short.
  ProgramResult r = RunProgram(BenchDir() + "/refresh_pass",
                               {"--plugin", "Kyanite", "--servers", list.string(), "--timeout", "1", "--limit", "120"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // Every listed server counts as monitored and finished even though none answered.
  EXPECT_NE(r.out.find("servers 2 monitored 2 finished 2 answered 0 "), std::string::npos) << r.out << r.err;
}

}  // namespace
