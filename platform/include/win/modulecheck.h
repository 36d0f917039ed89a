// Trial loads of libraries in helper processes: the mechanism (what is
// tried and what is remembered is the caller's). A header check cannot see
// code bytes or what a dependency does: a library whose init faults, whose
// indirect function deadlocks, or that pulls in a FIFO or a damaged library
// takes down or holds whatever loads it. A helper process loads a batch of
// files in turn and says, on descriptor 3, that it began, which file it
// tries, what it loaded and that it finished it; how it ended tells the
// rest. A helper that ends or runs out of time in a file gives that file its
// verdict, and another helper goes on with the files after it. What a file
// leaves behind may end the helper only later, in another file or at its
// exit: a failure met after the helper finished a file is a file's only once
// a trial of that file alone shows it.
//
// A header check cannot see code bytes or what a dependency does (an init that
// faults, a resolver that deadlocks, a dependency that is a FIFO or a damaged
// library). win/modulecheck.h is the mechanism of a trial load of library files
// in helper processes (RunModuleTrials); what is tried and what is remembered
// is the program's (app/engine/plugins/PluginFileCheck). The files are dealt
// out in turn to as many helpers as there are processors (at most 8), each
// started with Spawn (win/spawn.h) in a process group of its own as helper <our pid>
// <file>..., standard output and error on /dev/null, its report on descriptor 3
// (a pipe) and a settings store of its own in a temporary folder. A helper
// tries its files one after another, so its dynamic linking (about 77
// libraries) is paid once per helper. Each file has a time limit (5 s) on the
// monotonic clock from the moment the helper says it begins the file (the first
// file's from the helper's start), lengthened by the time the helper waited for
// a processor meanwhile (/proc/<pid>/schedstat) or the disk
// (delayacct_blkio_ticks, where the kernel accounts it), up to 20 s in all; a
// helper held in a read of a FIFO or on a lock waits for neither and is ended
// at 5 s. The time-out's reason names the limit that applied. A helper that
// ends or runs out of time in a file gives that file its verdict, and a new
// helper goes on with the files after it.
//
// The helper reports that it began (BeginTrial: the process ends with its
// parent through PR_SET_PDEATHSIG, at once when its parent is no longer the pid
// it was given), its own libraries, then for each file that it begins it, the
// libraries loaded with it, a fatal signal with the libraries loaded so far (a
// handler that reads the loader's list without its lock, then hands the signal
// on), its own failure (out of memory), a refusal for what the file left behind
// (the helper then ends), what it waits for, and that it finished the file. So
// each trial's outcome is the helper's word, not an exit status: passed
// (finished, and the helper went on to its next file or exited with 0); failed
// (began, then a fault or a signal it raised, an exit before it finished, a
// plug-in calling exit(0) included, or a refusal); timed out; the helper's own
// failure (ended from outside by a signal it did not raise); no helper.
//
// What this guards against: plug-in files that are damaged (cut short, a
// flipped byte, a dependency gone or replaced by a FIFO) or faulty (a crash, a
// hang, an exit, a throw, a changed signal handling or a timer, in any call the
// program makes) must never crash, hang or deafen a start, nor get another file
// blamed. A plug-in that is malicious on purpose is outside what a trial can
// judge: it runs as the user's own code with the user's rights, and may behave
// well while it is tried and otherwise later (it can tell a helper from the
// program), or do what no check sees: start children of its own (a process it
// forks outlives the helper and is not the trial's to end), write files, reach
// the network, block the signals on threads of its own or take them with
// sigwait. Installing a plug-in is trusting its maker, as with any program.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace win {

// How one file's trial ended.
struct ModuleTrial {
  enum Outcome {
    kPassed,        // the helper said it finished, and exited 0
    kFailed,        // it began, then died of a fault or a signal it raised, or ended before it said it
                    // finished: the file's doing
    kTimedOut,      // it did not end within the limit that applied (`why` names it)
    kNoHelper,      // the helper could not be started, or ended or ran out of time before it began while no
                    // helper of the check had (exit 127: a library of its own is missing); no further helper
                    // is started then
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
  std::string helper;  // the helper that gave the verdict (ModuleTrialOptions: `helper` or the fallback's)
};

struct ModuleTrialOptions {
  std::string helper;      // run as `helper <our pid> <file>...` with its report on descriptor 3
  std::vector<std::string> helperArguments;  // given to it before our pid
  // Where the helper cannot run (kNoHelper), the files it did not judge are
  // tried by this one, started as `fallback[0] fallback[1]... <our pid>
  // <file>...`; a kNoHelper then names both failures. Empty: none.
  std::vector<std::string> fallback;
  int timeLimitMs = 5000;  // per file, from its start (the helper's start for its first file), plus the
                           // helper's waits for a processor or the disk meanwhile (up to 4 times in all)
  int parallel = 0;        // helpers at once; 0: one per processor, at most 8
  // Called on the caller's thread as files are judged: how many of all.
  std::function<void(std::size_t judged, std::size_t total)> progress;
  // Called on the caller's thread for a failure a helper met after it had
  // finished a file that no file showed when tried alone: no file is
  // refused for it.
  std::function<void(const std::string& why)> unconfirmed;
  // For tests: called on the caller's thread after each read of a helper's
  // report, with the helper's process id, the bytes read and whether the
  // helper had ended by then.
  std::function<void(int helper, std::size_t bytes, bool ended)> reportRead;
};

// One trial per file (full paths, in order), the files shared out among the
// helpers. Blocks until every helper has ended or been ended (a helper that
// cannot be reaped within a bound after its kill is left, and its trial says
// so); once the process begins to shut down the helpers still running are
// killed and the files left give kNotRun. A failure a helper meets after it
// finished a file is confirmed by trials alone, each in a helper of its own:
// the file under trial, then (unless it fails alone) the files it finished
// before, nearest first, `parallel` at once, until a round in which one
// fails alone; after the last file, every file it finished. Each file tried
// alone gets that trial's verdict, and the others keep their passes. At
// most `parallel` trials alone run at once. A helper that ends or is held before it began, while another
// has begun, hands its files to a new helper (once; a second time they are
// kTimedOut). A helper that cannot be started, or that does not begin while
// none has, gives kNoHelper for every file not judged yet. Each helper
// gets a settings store of its own in a temporary folder
// (RAVENSIGHT_REGISTRY), removed afterwards; such folders left by a process
// that was killed are removed by the next call.
std::vector<ModuleTrial> RunModuleTrials(const std::vector<std::string>& files, const ModuleTrialOptions& options);

// A helper's report, one line each: "B" it began; "H\t<file>" a library of
// its own; "T\t<n>" it tries its n-th file (from 0), and the lines up to the
// next "T" are that file's: "L\t<file>" a library loaded with the file;
// "S\t<signal>\t<1 when raised by itself, else 0>" a signal it caught as it
// died; "X\t<why>" its own failure; "R\t<why>" the file is refused for what
// it left behind (the helper then ends); "W\t<what>" what it waits for; "F"
// it finished the file. Unknown or damaged lines are skipped.
// ReadModuleTrialReport reads the lines of one file (and the helper's).
struct ModuleTrialReport {
  bool began = false;
  bool finished = false;
  int signal = 0;
  bool signalOwn = false;
  std::string helperFailure;
  std::string refusal;  // R
  std::string waiting;  // W
  std::vector<std::string> helperLibraries, libraries;
};
ModuleTrialReport ReadModuleTrialReport(const std::string& text);
// How the trials read a helper's report while it runs, for a helper given
// `files` files, its reads having given `pieces` one after another: the
// verdicts given meanwhile (the file's index and its trial: a file finished
// is judged once the helper goes on to the next), how many files it began,
// whether it is still trying the last of them, and that file's report.
struct ModuleTrialReading {
  std::vector<std::pair<std::size_t, ModuleTrial>> given;
  std::size_t begun = 0;
  bool trying = false;
  ModuleTrialReport report;
};
ModuleTrialReading ReadModuleTrialPieces(std::size_t files, const std::vector<std::string>& pieces);
// What the end of a helper that was not killed by its caller says of the
// file it was trying: `status` as waitpid gives it, `report` that file's
// lines and the helper's.
ModuleTrial JudgeModuleTrial(const std::string& helper, int status, const ModuleTrialReport& report);

// A field of a one-line record: tabs, line ends and backslashes escaped.
std::string EscapeField(const std::string& text);
std::string UnescapeField(const std::string& text);
std::vector<std::string> SplitTabs(const std::string& line);

// For a helper. BeginTrial: the process ends when its parent (whose pid it
// was given) does, at once when that has already happened; it reports that
// it began and its own libraries, and from now on a fatal signal is reported
// with the libraries loaded so far. False for a pid that is no number.
bool BeginTrial(const char* parentPid);
void ReportTrialStart(std::size_t n);
void ReportTrialLibraries();
void ReportTrialFailure(const std::string& why);
void ReportTrialRefusal(const std::string& why);
void ReportTrialWaiting(const std::string& what);
void ReportTrialFinished();

}  // namespace win
