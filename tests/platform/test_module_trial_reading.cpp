// A trial helper's report as the trials read it while the helper runs:
// whatever pieces the reads of its pipe cut it into.
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "win/modulecheck.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Options for one file's trial in DIR by a helper that runs SCRIPT after
// it began the file's trial, with a limit of a second; the file.
std::string OneTrial(const TempDir& dir, const std::string& script, win::ModuleTrialOptions& options) {
  const std::string helper = (dir / "helper.sh").string(), file = (dir / "Tried.rvplugin").string();
  std::ofstream(helper) << "#!/bin/sh\necho B >&3\nprintf 'T\\t0\\n' >&3\n" << script;
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  std::ofstream(file) << "x";
  options.helper = helper;
  options.parallel = 1;
  options.timeLimitMs = 1000;
  return file;
}

// Such a trial's outcome and reason. A reading that never gets back to the
// clock ends the child by its alarm instead, which fails the test rather
// than holding it.
std::string TrialWith(const std::string& script) {
  TempDir dir;
  return RunInChild(
      [&] {
        win::ModuleTrialOptions options;
        const std::string file = OneTrial(dir, script, options);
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
// having read after the end no more than the pipe held, and judges the
// helper's end (it never said it finished the file) as soon as it ended,
// not at its time limit. The writer is the test, on the checking thread: it
// holds the report's pipe open (opened again through the helper's
// descriptor before the helper may end) and fills it after every read, so
// the pipe is never empty when the check reads again. A reading of the
// ended helper bounded by anything but what the pipe held then never ends,
// and the child's alarm fails the test.
TEST(ModuleTrialReading, AWriterLeftBehindAfterTheHelperEndedNeverHoldsTheCheck) {
  TempDir dir;
  const std::string go = (dir / "go").string();
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  const std::string result = RunInChild(
      [&] {
        win::ModuleTrialOptions options;
        const std::string file = OneTrial(dir, "read line < '" + go + "'\nexit 0\n", options);
        int writer = -1;
        std::size_t written = 0, readAfterEnd = 0;
        const std::string line = "W\tx\n";
        options.reportRead = [&](int helper, std::size_t bytes, bool ended) {
          if (ended) readAfterEnd += bytes;
          if (writer < 0) {
            writer = open(("/proc/" + std::to_string(helper) + "/fd/3").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0) return;
            // Now the helper may end.
            std::ofstream(go) << "go\n";
          }
          for (;;) {
            char chunk[4096];
            for (std::size_t i = 0; i < sizeof chunk; ++i) chunk[i] = line[(written + i) % line.size()];
            const ssize_t n = write(writer, chunk, sizeof chunk);
            if (n <= 0) break;
            written += static_cast<std::size_t>(n);
          }
        };
        const win::ModuleTrial trial = win::RunModuleTrials({file}, options).at(0);
        if (writer < 0) return std::string("the report's pipe could not be opened again");
        const int held = fcntl(writer, F_GETPIPE_SZ);
        close(writer);
        return std::to_string(trial.outcome) + " " + trial.why + "; read after the end: " +
               (readAfterEnd <= static_cast<std::size_t>(held) ? "at most what the pipe holds"
                                                               : std::to_string(readAfterEnd) + " bytes");
      },
      60);
  EXPECT_EQ(result, std::to_string(win::ModuleTrial::kFailed) +
                        " a trial load ended with exit status 0 before it finished; read after the end: at most "
                        "what the pipe holds");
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
