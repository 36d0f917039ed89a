// Whom a helper's failure falls on when it tries many files in turn: what a
// file leaves behind may end the helper in a later file or at its exit, so
// such a failure is a file's only once a trial of that file alone shows it;
// a good file is never blamed for another's. A helper ended before it began
// hands its files to a new one.
#include "PluginHostFixture.h"
#include "support/RunProgram.h"

#include "plugins/PluginFileCheck.h"
#include "win/modulecheck.h"

#include <fstream>
#include <iterator>
#include <numeric>
#include <regex>
#include <sstream>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_PluginTrialBlame {

namespace {

using Trial = win::ModuleTrial;

class PluginTrialBlameTest : public PluginHostTest {};

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The files a.rvplugin, b.rvplugin, ... (copies of a sound plug-in) and a
// helper that is a shell script over them.
struct Files {
  explicit Files(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = std::string(1, static_cast<char>('a' + i)) + ".rvplugin";
      folder.Copy("RVTestValid.rvplugin", name);
      paths.push_back((folder.Path() / name).string());
    }
  }
  // `$name` is the first file's name; a helper given one file writes it to
  // "alone" first.
  std::string Script(const std::string& batch, const std::string& alone) const {
    const std::filesystem::path path = folder.Path() / "helper.sh";
    std::ofstream(path) << "#!/bin/sh\ncd '" << folder.Path().string() << "'\nname=$(basename \"$2\")\n"
                        << "if [ $# -gt 2 ]; then " << batch << "; fi\necho \"$name\" >> alone\n" << alone << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }
  std::string Alone() const { return ReadFile(folder.Path() / "alone"); }
  ScratchFolder folder;
  std::vector<std::string> paths;
};

struct TrialRun {
  std::vector<Trial> trials;
  std::vector<std::string> unconfirmed;
  std::vector<std::size_t> judged;
};

TrialRun Trials(const std::vector<std::string>& files, const std::string& helper, int parallel,
                int timeLimitMs = 5000) {
  TrialRun run;
  win::ModuleTrialOptions options;
  options.helper = helper;
  options.parallel = parallel;
  options.timeLimitMs = timeLimitMs;
  options.unconfirmed = [&run](const std::string& why) { run.unconfirmed.push_back(why); };
  options.progress = [&run](std::size_t done, std::size_t) { run.judged.push_back(done); };
  run.trials = win::RunModuleTrials(files, options);
  return run;
}

// Each file counted once as judged, from 0, whatever was tried again.
void ExpectEachCountedOnce(const TrialRun& run, std::size_t files) {
  std::vector<std::size_t> counted(files + 1);
  std::iota(counted.begin(), counted.end(), 0);
  EXPECT_EQ(run.judged, counted);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer catches the fault, or the write into a freed block as it
// is made, and ends the helper with status 1.
const char* const kExitFault = "a trial load ended with exit status 1 after its unload";
const char* const kHeapDamage = "a trial load ended with exit status 1 before it finished";
const char* const kPingFault = "a trial load ended with exit status 1 before it finished";
#else
const char* const kExitFault = "a trial load ended with SIGSEGV \\(Segmentation fault\\) after its unload";
// The allocator aborts on the damage, or follows it into a fault.
const char* const kHeapDamage = "a trial load ended with (SIGABRT \\(Aborted\\)|SIGSEGV \\(Segmentation fault\\))";
const char* const kPingFault = "a trial load ended with SIGSEGV \\(Segmentation fault\\)";
#endif

}  // namespace

// A file whose fault shows only after its unload, in one batch with sound
// files before and after it: it is refused with its own reason, the sound
// files pass. One faults in exit-time code that its unload cannot drop
// (linked -z nodelete: at the helper's exit, after the last file, or never
// when a later file ends the helper first); one damages freed heap blocks
// as it is unloaded (the helper's allocation after each unload finds it).
TEST_F(PluginTrialBlameTest, AFaultShownAfterItsUnloadFallsOnItsOwnFile) {
  const char* const kValid = "RVTestValid.rvplugin";
  struct File {
    const char* fixture;
    const char* why;  // a regular expression; null for a pass
  };
  const std::vector<File> batches[] = {
      {{"crashing/RVTestExitFault.rvplugin", kExitFault}, {kValid, nullptr}},
      {{kValid, nullptr}, {"crashing/RVTestExitFault.rvplugin", kExitFault}, {kValid, nullptr}},
      {{"crashing/RVTestHeapDamage.rvplugin", kHeapDamage}, {kValid, nullptr}},
      {{kValid, nullptr}, {"crashing/RVTestHeapDamage.rvplugin", kHeapDamage}, {kValid, nullptr}},
      // The fault in the ping ends the helper before its exit: the file
      // still loaded is tried alone too.
      {{kValid, nullptr},
       {"crashing/RVTestExitFault.rvplugin", kExitFault},
       {kValid, nullptr},
       {"crashing/RVTestPingFault.rvplugin", kPingFault},
       {kValid, nullptr}},
  };
  for (const std::vector<File>& batch : batches) {
    ScratchFolder folder;
    std::vector<std::string> files;
    std::string names;
    for (const File& file : batch) {
      const std::string name = "f" + std::to_string(files.size()) + ".rvplugin";
      folder.Copy(file.fixture, name);
      files.push_back((folder.Path() / name).string());
      names += std::string(file.fixture) + " ";
    }
    SCOPED_TRACE(names);
    const TrialRun run = Trials(files, BinDir() + "/rvplugcheck", 1);
    ASSERT_EQ(run.trials.size(), files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (batch[i].why) {
        EXPECT_EQ(run.trials[i].outcome, Trial::kFailed) << i << ": " << run.trials[i].why;
        EXPECT_TRUE(std::regex_match(run.trials[i].why, std::regex(batch[i].why))) << i << ": " << run.trials[i].why;
      } else {
        EXPECT_EQ(run.trials[i].outcome, Trial::kPassed) << i << ": " << run.trials[i].why;
      }
      EXPECT_FALSE(run.trials[i].helperLibraries.empty()) << i;
    }
    EXPECT_TRUE(run.unconfirmed.empty());
    ExpectEachCountedOnce(run, files.size());
  }
}

// A helper that fails after it finished files: the file under trial, then
// the files it finished before, each tried alone, nearest first, until one
// fails alone; that one gets the verdict of its trial alone, the others
// pass. A failure no file shows alone refuses nothing and is told once.
TEST_F(PluginTrialBlameTest, AFailureAfterAFinishedFileFallsOnTheFileThatFailsAlone) {
  const std::string finishesTwo = "echo B >&3; printf 'T\\t0\\nF\\nT\\t1\\nF\\n' >&3";
  const std::string faults = "printf 'S\\t11\\t1\\n' >&3; kill -SEGV $$";
  const std::string passes = "printf 'F\\n' >&3; exit 0";
  struct Case {
    const char* what;
    std::string batch, alone;
    Trial::Outcome outcomes[3];
    const char* why;         // of the one that fails alone, its start
    const char* triedAlone;  // in turn
    bool unconfirmed;
  };
  const Case cases[] = {
      {"faults in its third file, which faults alone", finishesTwo + "; printf 'T\\t2\\n' >&3; " + faults,
       "echo B >&3; printf 'T\\t0\\n' >&3; [ $name = c.rvplugin ] && { " + faults + "; }; " + passes,
       {Trial::kPassed, Trial::kPassed, Trial::kFailed}, "a trial load ended with SIGSEGV (Segmentation fault)",
       "c.rvplugin\n", false},
      {"faults in its third file; the second faults alone", finishesTwo + "; printf 'T\\t2\\n' >&3; " + faults,
       "echo B >&3; printf 'T\\t0\\n' >&3; [ $name = b.rvplugin ] && { " + faults + "; }; " + passes,
       {Trial::kPassed, Trial::kFailed, Trial::kPassed}, "a trial load ended with SIGSEGV (Segmentation fault)",
       "c.rvplugin\nb.rvplugin\n", false},
      {"faults at its exit; the first faults at its exit alone",
       finishesTwo + "; printf 'T\\t2\\nF\\n' >&3; " + faults,
       "echo B >&3; printf 'T\\t0\\nF\\n' >&3; [ $name = a.rvplugin ] && { " + faults + "; }; exit 0",
       {Trial::kFailed, Trial::kPassed, Trial::kPassed},
       "a trial load ended with SIGSEGV (Segmentation fault) after its unload",
       "c.rvplugin\nb.rvplugin\na.rvplugin\n", false},
      {"faults in its third file; none faults alone", finishesTwo + "; printf 'T\\t2\\n' >&3; " + faults,
       "echo B >&3; printf 'T\\t0\\n' >&3; " + passes, {Trial::kPassed, Trial::kPassed, Trial::kPassed}, nullptr,
       "c.rvplugin\nb.rvplugin\na.rvplugin\n", true},
      {"is held in its third file; the first is held alone", finishesTwo + "; printf 'T\\t2\\n' >&3; exec sleep 1000",
       "echo B >&3; printf 'T\\t0\\n' >&3; [ $name = a.rvplugin ] && exec sleep 1000; " + passes,
       {Trial::kTimedOut, Trial::kPassed, Trial::kPassed}, "a trial load did not end within ",
       "c.rvplugin\nb.rvplugin\na.rvplugin\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files files(3);
    const TrialRun run = Trials(files.paths, files.Script(c.batch, c.alone), 1, 1000);
    ASSERT_EQ(run.trials.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(run.trials[i].outcome, c.outcomes[i]) << i << ": " << run.trials[i].why;
      // A time-out names the limit that applied, which waits for a processor lengthen.
      if (c.outcomes[i] != Trial::kPassed) {
        EXPECT_EQ(run.trials[i].why.rfind(c.why, 0), 0u) << run.trials[i].why;
      }
    }
    EXPECT_EQ(files.Alone(), c.triedAlone);
    if (c.unconfirmed) {
      EXPECT_EQ(run.unconfirmed, std::vector<std::string>{"a trial load ended with SIGSEGV (Segmentation fault)"});
    } else {
      EXPECT_TRUE(run.unconfirmed.empty());
    }
    ExpectEachCountedOnce(run, 3);
  }
}

// In the program: a failure no file shows alone is reported once for the
// start, every file loads and nothing is remembered as refused.
TEST_F(PluginTrialBlameTest, AFailureNoFileShowsAloneIsReportedOnceAndRefusesNothing) {
  Files files(3);
  PluginFileCheck::Options options;
  options.helper = win::Utf8ToWide(
      files.Script("echo B >&3; printf 'T\\t0\\nF\\nT\\t1\\nF\\nT\\t2\\nF\\nS\\t11\\t1\\n' >&3; kill -SEGV $$",
                   "echo B >&3; printf 'T\\t0\\nF\\n' >&3; exit 0"));
  options.cacheFile = win::Utf8ToWide((files.folder.Path() / "plugin-checks").string());
  options.parallel = 1;
  std::vector<std::wstring> paths;
  for (const std::string& path : files.paths) paths.push_back(win::Utf8ToWide(path));
  for (const PluginFileCheck::Verdict& verdict : PluginFileCheck::Check(paths, options))
    EXPECT_EQ(verdict.kind, PluginFileCheck::Verdict::kLoad) << win::WideToUtf8(verdict.why);
  const std::vector<ErrorEntry> entries = ErrorEntries();
  ASSERT_EQ(entries.size(), 1u) << win::WideToUtf8(RVError::GetInstance()->GetLog());
  EXPECT_EQ(entries[0].title, L"Plugin Error");
  EXPECT_EQ(entries[0].text,
            L"A trial load of the plugins failed after a file had passed (a trial load ended with SIGSEGV "
            L"(Segmentation fault) after its unload), but no file fails when it is tried alone, so none is refused. A "
            L"plugin that crashes can end the program.");
  EXPECT_EQ(ReadFile(files.folder.Path() / "plugin-checks").find("\nF\t0\t"), std::string::npos);
}

// A helper ended (from outside, here by itself) before it said it began,
// while another helper of the check has begun or begins later: its files
// go to a new helper, and a second such end makes them time-outs of this
// start. Only when no helper begins are they left unloaded (the
// helper's own failure: test_PluginFileRefusal).
TEST_F(PluginTrialBlameTest, AHelperEndedBeforeItBeganHandsItsFilesToANewOne) {
  // a.rvplugin's helper says it began and passes; b.rvplugin's is killed
  // before it says so.
  const std::string began = "echo B >&3; touch began; printf 'T\\t0\\nF\\n' >&3; exit 0";
  const std::string waitForA = "while [ ! -e began ]; do sleep 0.01; done";
  struct Case {
    const char* what;
    std::string alone;
    Trial::Outcome b;
  };
  const Case cases[] = {
      {"once, after the other began",
       "[ $name = b.rvplugin ] && [ ! -e killed ] && { touch killed; " + waitForA + "; kill -KILL $$; }; " + began,
       Trial::kPassed},
      // a.rvplugin's helper begins only once b.rvplugin's was reaped (the
      // check judges a helper as it reaps it).
      {"once, before the other began",
       "[ $name = a.rvplugin ] && { while [ ! -s killed ]; do sleep 0.01; done; while kill -0 $(cat killed) "
       "2>/dev/null; do sleep 0.01; done; }; [ $name = b.rvplugin ] && [ ! -e killed ] && { echo $$ > killed; kill "
       "-KILL $$; }; " + began,
       Trial::kPassed},
      {"twice", "[ $name = b.rvplugin ] && { " + waitForA + "; kill -KILL $$; }; " + began, Trial::kTimedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files files(2);
    const TrialRun run = Trials(files.paths, files.Script("exit 3", c.alone), 2);
    ASSERT_EQ(run.trials.size(), 2u);
    EXPECT_EQ(run.trials[0].outcome, Trial::kPassed) << run.trials[0].why;
    EXPECT_EQ(run.trials[1].outcome, c.b) << run.trials[1].why;
    if (c.b == Trial::kTimedOut) {
      EXPECT_NE(run.trials[1].why.find("ended before it began, with SIGKILL (Killed), twice"), std::string::npos)
          << run.trials[1].why;
    }
    ExpectEachCountedOnce(run, 2);
  }
}

// The real helper, ended before its first report for one of two files: the
// file still gets its own verdict (a fault in its init), the sound one
// loads, and nothing is loaded unchecked.
TEST_F(PluginTrialBlameTest, AFileWhoseHelperWasKilledBeforeItsFirstReportIsStillJudged) {
  Files files(1);
  files.folder.Copy("crashing/RVTestPingFault.rvplugin", "faults.rvplugin");
  const std::filesystem::path wrapper = files.folder.Path() / "wrapper.sh";
  std::ofstream(wrapper) << "#!/bin/sh\ncd '" << files.folder.Path().string() << "'\n"
                         << "case \"$2\" in *faults.rvplugin) [ -e killed ] || { touch killed; kill -KILL $$; };; "
                            "esac\nexec '"
                         << BinDir() << "/rvplugcheck' \"$@\"\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  PluginFileCheck::Options options;
  options.helper = win::Utf8ToWide(wrapper.string());
  options.cacheFile = win::Utf8ToWide((files.folder.Path() / "plugin-checks").string());
  options.parallel = 2;
  const std::vector<PluginFileCheck::Verdict> verdicts = PluginFileCheck::Check(
      {win::Utf8ToWide(files.paths[0]), win::Utf8ToWide((files.folder.Path() / "faults.rvplugin").string())}, options);
  ASSERT_EQ(verdicts.size(), 2u);
  EXPECT_EQ(verdicts[0].kind, PluginFileCheck::Verdict::kLoad) << win::WideToUtf8(verdicts[0].why);
  EXPECT_EQ(verdicts[1].kind, PluginFileCheck::Verdict::kRefused);
  EXPECT_TRUE(verdicts[1].lasting);
  EXPECT_TRUE(std::filesystem::exists(files.folder.Path() / "killed"));
  EXPECT_TRUE(ErrorEntries().empty()) << win::WideToUtf8(RVError::GetInstance()->GetLog());
}

}  // namespace test_PluginTrialBlame
