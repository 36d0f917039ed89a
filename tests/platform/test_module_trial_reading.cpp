// A trial helper's report as the trials read it while the helper runs:
// whatever pieces the reads of its pipe cut it into.
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "win/modulecheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

// One file tried by a helper that runs SCRIPT after it began the file's
// trial, with a limit of a second: its outcome and reason. A reading that
// never gets back to the clock ends the child by its alarm instead, which
// fails the test rather than holding it.
std::string TrialWith(const std::string& script) {
  TempDir dir;
  const std::string helper = (dir / "helper.sh").string(), file = (dir / "Tried.rvplugin").string();
  std::ofstream(helper) << "#!/bin/sh\necho B >&3\nprintf 'T\\t0\\n' >&3\n" << script;
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  std::ofstream(file) << "x";
  return RunInChild(
      [&] {
        win::ModuleTrialOptions options;
        options.helper = helper;
        options.parallel = 1;
        options.timeLimitMs = 1000;
        const win::ModuleTrial trial = win::RunModuleTrials({file}, options).at(0);
        return std::to_string(trial.outcome) + " " + trial.why;
      },
      60);
}

// A helper that writes library names without end (a plug-in may write to
// the report's descriptor) is still ended at its time limit: the reading
// takes a bounded part of them and keeps up, so it gets back to the clock.
TEST(ModuleTrialReading, AHelperWritingLibrariesWithoutEndIsEndedAtItsTimeLimit) {
  const std::string result =
      TrialWith("exec awk 'BEGIN { for (i = 0; ; i++) printf \"H\\t/lib/h%d.so\\n\", i }' >&3\n");
  EXPECT_EQ(result.rfind(std::to_string(win::ModuleTrial::kTimedOut) + " a trial load did not end within", 0), 0u)
      << result;
}

// A writer the helper left outside its group goes on writing after the
// helper ended, faster than the reading: the check goes on all the same,
// and judges the helper's end (it never said it finished the file) as soon
// as it ended, not at its time limit.
TEST(ModuleTrialReading, AWriterLeftBehindAfterTheHelperEndedNeverHoldsTheCheck) {
  const std::string result = TrialWith("setsid yes 'W\tx' >&3 2>/dev/null &\nsleep 0.2\nexit 0\n");
  EXPECT_EQ(result, std::to_string(win::ModuleTrial::kFailed) +
                        " a trial load ended with exit status 0 before it finished");
}

// A helper that wrote its whole report and ended while the checking thread
// was held (a loaded machine leaves a thread waiting longer than any slice
// of reading): its report is read to its end, every file passes and no
// file is tried again. Each file's part is longer than one read, so every
// hold comes with more of the report unread.
TEST(ModuleTrialReading, AnEndedHelpersReportIsReadToItsEndHoweverLongTheCheckWasHeld) {
  TempDir dir;
  std::string report = "B\n";
  std::vector<std::string> files;
  for (int file = 0; file < 3; ++file) {
    report += "T\t" + std::to_string(file) + "\n";
    for (int i = 0; i < 200; ++i) report += "L\t/lib/file" + std::to_string(file) + "-" + std::to_string(i) + ".so\n";
    report += "F\n";
    files.push_back((dir / ("f" + std::to_string(file) + ".rvplugin")).string());
    std::ofstream(files.back()) << "x";
  }
  std::ofstream(dir / "report") << report;
  const std::string helper = (dir / "helper.sh").string();
  // The whole report in one write, then the end.
  std::ofstream(helper) << "#!/bin/sh\necho >> '" << (dir / "started").string() << "'\nexec cat '"
                        << (dir / "report").string() << "' >&3\n";
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  const std::string result = RunInChild(
      [&] {
        win::ModuleTrialOptions options;
        options.helper = helper;
        options.parallel = 1;
        std::string unconfirmed;
        options.unconfirmed = [&unconfirmed](const std::string& why) { unconfirmed += why; };
        // Called as a file is judged, on the checking thread: held until
        // the helper has ended, then longer than the 50 ms a running
        // helper's read may take, as a busy machine holds it.
        options.progress = [](std::size_t judged, std::size_t) {
          if (judged == 0) return;
          siginfo_t info{};
          while (waitid(P_ALL, 0, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        };
        std::string text;
        for (const win::ModuleTrial& trial : win::RunModuleTrials(files, options))
          text += std::to_string(trial.outcome) + " " + trial.why + ";";
        return text + " unconfirmed: " + unconfirmed;
      },
      60);
  const std::string passed = std::to_string(win::ModuleTrial::kPassed) + " ;";
  EXPECT_EQ(result, passed + passed + passed + " unconfirmed: ");
  std::ifstream started(dir / "started");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(started), {}), "\n");
}

}  // namespace test_module_trial_reading
