// rvprobe against a server that floods its family's bad datagram, for
// every query family: the query ends by itself (not by the probe giving
// up) and each cause of a report is one entry, with the count of its
// repeats. How fast is the flood benchmark's (bench/run_flood.sh).
#include "support/RunProgram.h"
#include "peers/UdpFlood.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(RvprobeFlood, EachFamilysFloodEndsTheQueryWithOneEntryACause) {
  for (const FloodFamily& family : FloodFamilies()) {
    SCOPED_TRACE(family.family);
    // Longer than the longest query (NetQuake: twice the time-out, and a tick).
    UdpFlood flood(family.datagram, 6s);
    ProgramResult run = RunProgram(BinDir() + "/rvprobe", {"--address", "127.0.0.1:" + std::to_string(flood.Port()),
                                                           "--timeout", "1", BinDir() + "/plugins/" + family.plugin});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("State: -3 (down)\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("no result"), std::string::npos) << run.out;
    EXPECT_GT(flood.Sent(), 0);
    EXPECT_LE(Count(run.err, "):\r\n"), 2u) << run.err.substr(0, 2000);
    if (family.plugin == std::string("Quake.rvplugin")) {
      EXPECT_EQ(Count(run.err, "Quake Packet Error("), 1u) << run.err.substr(0, 2000);
      EXPECT_NE(run.err.find("Ignoring bogus packet; length 9 != 25\r\n("), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(" more reports like this in the same query)"), std::string::npos) << run.err;
    }
  }
}

}  // namespace
