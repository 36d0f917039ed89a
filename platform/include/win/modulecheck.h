// Trial loads of libraries in short-lived helper processes: the mechanism
// (what is tried and what is remembered is the caller's). A header check
// cannot see code bytes or what a dependency does: a library whose init
// faults, whose indirect function deadlocks, or that pulls in a FIFO or a
// damaged library takes down or holds whatever loads it. A helper process
// loads it first and says, on descriptor 3, that it began, what it loaded
// and that it finished; how it ended tells the rest.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace win {

// How one file's trial ended.
struct ModuleTrial {
  enum Outcome {
    kPassed,        // the helper said it finished, and exited 0
    kFailed,        // it began, then died of a fault or a signal it raised, or ended before it said it
                    // finished: the file's doing
    kTimedOut,      // it did not end within the limit that applied (`why` names it)
    kNoHelper,      // the helper could not be started, or ended before it began (exit 127: a library of
                    // its own is missing)
    kHelperFailed,  // it began, then failed on its own account: it ran out of memory or was ended from
                    // outside
    kNotRun,        // the process began to shut down first
  };
  Outcome outcome = kNotRun;
  std::string why;  // empty for kPassed
  // The files of the libraries loaded with the file, as far as the helper
  // got (also for kFailed), and the helper's own before it loaded any.
  std::vector<std::string> libraries;
  std::vector<std::string> helperLibraries;
};

struct ModuleTrialOptions {
  std::string helper;      // run as `helper <our pid> <file>` with its report on descriptor 3
  int timeLimitMs = 5000;  // from its start, plus its waits for a processor or the disk (up to 4 times in all)
  int parallel = 0;        // helpers at once; 0: one per processor, at most 8
  // Called on the caller's thread as files are judged: how many of all.
  std::function<void(std::size_t judged, std::size_t total)> progress;
};

// One trial per file (full paths, in order). Blocks until every helper has
// ended or been ended (a helper that cannot be reaped within a bound after
// its kill is left, and its trial says so); once the process begins to
// shut down the helpers still running are killed and the files left give
// kNotRun. A helper that cannot be started gives kNoHelper for every file. Each helper gets a settings store of its own in a temporary folder
// (RAVENSIGHT_REGISTRY), removed afterwards; such folders left by a process
// that was killed are removed by the next call.
std::vector<ModuleTrial> RunModuleTrials(const std::vector<std::string>& files, const ModuleTrialOptions& options);

// A helper's report, one line each: "B" it began; "H\t<file>" a library of
// its own; "L\t<file>" a library loaded with the file; "S\t<signal>\t<1 when
// raised by itself, else 0>" a signal it caught as it died; "X\t<why>" its
// own failure; "F" it finished. Unknown or damaged lines are skipped.
struct ModuleTrialReport {
  bool began = false;
  bool finished = false;
  int signal = 0;
  bool signalOwn = false;
  std::string helperFailure;
  std::vector<std::string> helperLibraries, libraries;
};
ModuleTrialReport ReadModuleTrialReport(const std::string& text);

// A field of a one-line record: tabs, line ends and backslashes escaped.
std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);
std::vector<std::string> SplitTabs(const std::string& line);

// For a helper. BeginTrial: the process ends when its parent (whose pid it
// was given) does, at once when that has already happened; it reports that
// it began and its own libraries, and from now on a fatal signal is reported
// with the libraries loaded so far. False for a pid that is no number.
bool BeginTrial(const char* parentPid);
void ReportTrialLibraries();
void ReportTrialFailure(const std::string& why);
void ReportTrialFinished();

}  // namespace win
