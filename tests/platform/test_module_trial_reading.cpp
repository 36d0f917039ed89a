// A trial helper's report as the trials read it while the helper runs:
// whatever pieces the reads of its pipe cut it into.
#include "win/modulecheck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace test_module_trial_reading {

namespace {

std::vector<std::string> Pieces(const std::string& report, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < report.size(); at += size) pieces.push_back(report.substr(at, size));
  return pieces;
}

}  // namespace

// A line longer than any record is damage: skipped whole, never cut into a
// library of another name, wherever the reads end.
TEST(ModuleTrialReading, ALineLongerThanARecordIsSkippedWholeHoweverTheReadsCutIt) {
  const std::string longName = "/" + std::string(9000, 'a');
  const std::string report = "B\nT\t0\nL\t" + longName + "\nL\t/lib/after.so\nX\t" + std::string(8300, 'x') +
                             "\nF\nT\t1\nL\t/" + std::string(8185, 'b') + "\n";
  for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, report.size()}) {
    SCOPED_TRACE(size);
    const win::ModuleTrialReading reading = win::ReadModuleTrialPieces(2, Pieces(report, size));
    ASSERT_EQ(reading.given.size(), 1u);
    EXPECT_EQ(reading.given[0].first, 0u);
    const win::ModuleTrial& first = reading.given[0].second;
    EXPECT_EQ(first.outcome, win::ModuleTrial::kPassed) << first.why.substr(0, 60);
    EXPECT_TRUE(first.libraries == std::vector<std::string>{"/lib/after.so"}) << first.libraries.size() << " libraries";
    // A line of a record's most is still read.
    EXPECT_EQ(reading.begun, 2u);
    EXPECT_TRUE(reading.trying);
    EXPECT_TRUE(reading.report.libraries == std::vector<std::string>{"/" + std::string(8185, 'b')});
  }
}

}  // namespace test_module_trial_reading
