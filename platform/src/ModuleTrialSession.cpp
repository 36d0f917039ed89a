// What a file leaves behind may end the helper only later: exit-time code that
// its unload cannot drop (a file linked -z nodelete, or kept by GNU-unique
// symbols) runs at the helper's exit, and damage to heap blocks it freed shows
// in whatever takes those blocks next. So the helper takes and gives back 16
// blocks of every small size class (16 bytes apart up to 1 KiB) after each
// unload, before it says it finished the file
// (app/plugcheck/ExerciseAllocator), and damage to the links the allocator
// keeps in such a freed block fails that file's own trial: the test plug-in
// that does so at its last unload was refused in every check measured, first in
// its batch, alone and at every later position (bench README). Damage elsewhere
// in a freed block, or in a larger one, shows only in whatever takes that block
// later, if anything does. And a failure a helper meets after it finished a
// file (in a later file, between files or at its exit; a time-out, an exit with
// files left and the helper's own failure too) is no file's until a trial of
// that file alone shows it. Each suspect is tried again in a helper of its own:
// the file under trial first, and unless it fails alone (its own failure, most
// often) the files that helper finished before it, nearest first, as many at
// once as helpers run, until a round in which one fails alone. After a failure
// between files or at the helper's exit, or while a file it finished is still
// loaded (its exit-time code never ran), every file it finished is tried alone:
// exit-time faults hide one another, since the first to run ends the process.
// Each file tried alone gets the verdict of that trial, every other keeps its
// pass, and at most as many trials alone run at once as helpers. A file that
// passes alone is never refused; a failure that no file shows alone refuses
// nothing and goes to the caller (ModuleTrialOptions::unconfirmed), which
// reports it once for the start. While no helper fails nothing is tried twice,
// so a first start costs what it did; the progress counts each file once.
//
// A helper that ends or is held before it began, while another helper of the
// check has begun (or begins later), was ended or held from outside and says
// nothing of whether helpers can run: its files go to a new helper, once; a
// second such end makes them time-outs of this start. No helper (it could not
// be started, or no helper of the check began: exit 127 when a library of its
// own is missing) is the helper's failure, not the files': no further helper is
// started, and the files not judged yet go to the fallback
// (ModuleTrialOptions::fallback, the program itself as its own helper, started
// with a first argument of its own; helperArguments go between a helper's name
// and our pid), which tries them as the helper would have. Only where the
// fallback cannot run either is every such file given no helper, its reason
// naming both failures. Each trial names the helper that gave it. A helper that
// ended, or is killed with its group at its limit, is reaped within 2 s; one
// that cannot be (an uninterruptible wait on a dead mount) is left to a reaping
// thread and its trial says so. Once the process begins to shut down (asked
// between every step, each wait at most 20 ms), the helpers still running are
// killed and the files left are not run. The store folders are rvmodulecheck-*
// with a lock file held while the check runs: a folder whose lock is free (or
// that has none and is over a minute old) was left by a process that was
// killed, and the next check removes it. The report is read as it arrives,
// whatever pieces the pipe gives: a line longer than a record (8 KB) is damage
// and skipped whole, and library lines, the helper's and then each file's, are
// taken up to 256 KB, so that a helper writing without end cannot keep the
// reading from its time limits; each read of a running helper's pipe stops
// after 50 ms, so a writer faster than the reading does not hold the check.
// Once the helper has ended, what it wrote and was not read is all in the pipe:
// that many bytes are read (FIONREAD), to the report's end whatever the clock
// says, so a checking thread the machine left waiting never cuts a complete
// report short, and a writer left outside the helper's group that goes on
// writing adds only after them and never holds the check (tests follow each
// read through ModuleTrialOptions::reportRead). The report's reader and its
// field escaping (ReadModuleTrialReport, EscapeField) are fuzzed
// (fuzz_plugin_checks), and so is the reading as it arrives
// (ReadModuleTrialPieces, fuzz_trial_stream).

#include "win/modulecheck.h"

#include "ModuleTrialReport.h"

#include "win/shutdown.h"
#include "win/spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace win {
namespace {

using Clock = std::chrono::steady_clock;

using detail::ExitText;
using detail::kReportDescriptor;

constexpr std::size_t kReportLimit = 256 << 10;
constexpr int kMostAtOnce = 8;
constexpr char kFolderPrefix[] = "rvmodulecheck-";
constexpr char kLockName[] = "lock";
// A killed helper is normally gone within microseconds; one in an
// uninterruptible wait (a file on a dead mount) is left after this.
constexpr auto kReapBound = std::chrono::seconds(2);
// The most one read of a running helper's report takes before the check goes on.
constexpr auto kDrainSlice = std::chrono::milliseconds(50);
// A folder without its lock file may be one being made just now.
constexpr auto kUnlockedFolderAge = std::chrono::minutes(1);

// How long the helper waited for a processor and for the disk: on a busy
// machine or a cold disk a plug-in's trial must not run out of time. A
// helper blocked in a read of a FIFO or on a lock waits for neither, so its
// time still runs out. The disk's share is known only where the kernel
// accounts it (task delay accounting).
std::chrono::nanoseconds TimeWaitingToRun(pid_t pid) {
  auto read = [](const std::string& path, char* text, std::size_t size) -> ssize_t {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t n = ::read(fd, text, size - 1);
    ::close(fd);
    text[std::max<ssize_t>(n, 0)] = 0;
    return n;
  };
  std::chrono::nanoseconds waited{};
  char text[1024];
  unsigned long long running = 0, waiting = 0;
  if (read("/proc/" + std::to_string(pid) + "/schedstat", text, sizeof text) > 0 &&
      std::sscanf(text, "%llu %llu", &running, &waiting) == 2)
    waited += std::chrono::nanoseconds(waiting);
  // Field 42 of stat, counted after the name's closing parenthesis.
  if (read("/proc/" + std::to_string(pid) + "/stat", text, sizeof text) > 0) {
    const char* p = std::strrchr(text, ')');
    std::istringstream fields(p ? p + 1 : "");
    std::string field;
    int number = 2;
    while (number < 42 && fields >> field) ++number;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (number == 42 && ticks > 0)
      waited += std::chrono::nanoseconds(std::strtoull(field.c_str(), nullptr, 10) * 1000000000ull /
                                         static_cast<unsigned long long>(ticks));
  }
  return waited;
}

std::string TemporaryFolder() {
  std::error_code error;
  const std::string base = std::filesystem::temp_directory_path(error).string();
  return error ? "/tmp" : base;
}

// Folders of an earlier process that was killed: their lock is free (or
// they have none and are not new). Only our own, never through a link.
void RemoveLeftFolders(const std::string& base) {
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  std::vector<std::string> left;
  while (dirent* entry = readdir(dir)) {
    if (std::strncmp(entry->d_name, kFolderPrefix, sizeof kFolderPrefix - 1) != 0) continue;
    const std::string folder = base + "/" + entry->d_name;
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
    const int lock = open((folder + "/" + kLockName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (lock >= 0) {
      struct stat lockStat {};
      const bool free = fstat(lock, &lockStat) == 0 && S_ISREG(lockStat.st_mode) && flock(lock, LOCK_EX | LOCK_NB) == 0;
      close(lock);
      if (free) left.push_back(folder);
    } else if (errno == ENOENT) {
      const auto age = std::chrono::system_clock::now() -
                       std::chrono::system_clock::from_time_t(st.st_mtim.tv_sec);
      if (age > kUnlockedFolderAge) left.push_back(folder);
    }
  }
  closedir(dir);
  for (const std::string& folder : left) {
    std::error_code error;
    std::filesystem::remove_all(folder, error);
  }
}


// One helper process and the files it was given, tried in turn.
struct Helper {
  std::vector<std::size_t> files;  // indices into all the files
  std::size_t taken = 0;           // files it has begun (the last is under trial while `trying`)
  bool trying = false;
  pid_t pid = -1;
  int out = -1;  // read end of its report
  Clock::time_point start, deadline;  // of the file under trial (its first: from the helper's start)
  std::chrono::nanoseconds waitedAtStart{};
  std::string partial;  // a line not yet ended
  std::size_t reportBytes = 0;  // the library lines so far (the helper's, then the file's)
  ModuleTrialReport report;  // the helper's lines and the file's
  // The files it finished, in turn. The last one's pass is given once the
  // helper goes on or ends well: something it left running may still end
  // the process.
  std::vector<std::size_t> finishedHere;
  bool finishedPending = false;
  ModuleTrial finished;
  int confirming = -1;  // the confirmation this trial of one file alone is for
};

// Files to start a helper for.
struct Batch {
  std::vector<std::size_t> files;
  int confirming = -1;
  std::string why;  // of a helper that ended before it began, for files held until another begins
};

// A failure a helper met after it had finished a file may be what that file
// left behind: the file under trial is tried again alone, then (unless it
// fails alone) those finished before it, nearest first, as many at once as
// helpers run. After the last file, exit-time faults hide one another (the
// first to run ends the process), so every finished file is tried; so too
// when one is still loaded as the helper fails.
struct Confirmation {
  std::vector<std::size_t> suspects;
  bool underTrial = false;  // met in a file under trial, not between files or at the exit
  std::size_t started = 0;
  std::size_t waiting = 0;  // started, not judged yet
  bool shown = false;       // one failed alone
  std::string fault;        // what the helper met
};

class Session {
 public:
  using Done = std::function<void(std::size_t index, ModuleTrial trial)>;

  Session(const ModuleTrialOptions& options, const std::vector<std::string>& files, Done done)
      : m_options(options), m_files(files), m_done(std::move(done)), m_unbegun(files.size()) {}
  ~Session() {
    // Shutting down: every helper left is killed, the reaps share one bound.
    const auto end = Clock::now() + kReapBound;
    for (Helper& h : m_running) {
      KillGroup(h);
      End(h, std::max(std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()),
                      std::chrono::milliseconds(0)));
    }
    if (!m_storeFolder.empty()) {
      std::error_code error;
      std::filesystem::remove_all(m_storeFolder, error);
    }
    if (m_lock >= 0) close(m_lock);
  }

  // A helper for the files (false once helpers cannot run: the files are
  // then judged kNoHelper).
  bool Start(Batch batch) {
    if (batch.files.empty()) return true;
    std::string why;
    if (m_cannotRun.empty() && !Spawn(batch, why)) CannotRun(m_options.helper + " could not be started: " + why);
    if (m_cannotRun.empty()) return true;
    for (std::size_t index : batch.files) NoHelper(index, batch.confirming);
    return false;
  }

  // Helpers running, and trials alone waiting for one.
  std::size_t Running() const { return m_running.size() + m_alone.size(); }

  // A helper's report read as Step reads it, the helper left out.
  ModuleTrialReading Read(const std::vector<std::string>& pieces) {
    Helper h;
    for (std::size_t i = 0; i < m_files.size(); ++i) h.files.push_back(i);
    for (const std::string& piece : pieces) Take(h, piece.data(), piece.size());
    ModuleTrialReading reading;
    reading.begun = h.taken;
    reading.trying = h.trying;
    reading.report = std::move(h.report);
    return reading;
  }

  // Waits a little for what helpers report; judges the files whose helpers
  // ended or ran out of time, and starts helpers for the files after those
  // and for the files tried again.
  void Step() {
    std::vector<pollfd> fds;
    for (Helper& h : m_running) fds.push_back({h.out, POLLIN, 0});
    auto next = Clock::now() + std::chrono::milliseconds(20);
    for (Helper& h : m_running) next = std::min(next, h.deadline);
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
    for (Helper& h : m_running) Drain(h);
    for (auto it = m_running.begin(); it != m_running.end();) {
      // Looked at without reaping: its group is ended first, while its id
      // cannot yet be another's.
      siginfo_t info{};
      const bool exited = waitid(P_PID, static_cast<id_t>(it->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                          info.si_pid == it->pid;
      if (exited) {
        DrainEnded(*it);
        KillGroup(*it);
        int status = 0;
        End(*it, kReapBound, &status);
        Helper ended = std::move(*it);
        it = m_running.erase(it);
        Ended(ended, status);
      } else if (Clock::now() >= it->deadline && !ExtendedForWaits(*it)) {
        Helper late = std::move(*it);
        it = m_running.erase(it);
        TimedOut(late);
      } else {
        ++it;
      }
    }
    // Files left at a quit are not run: no helper is started for them.
    if (IsShuttingDown()) return;
    // Files whose helper ended before it began go on once another began.
    if (m_anyBegan) {
      for (Batch& held : m_held) Retry(std::move(held));
      m_held.clear();
    }
    // Trials alone, of every confirmation together, as many at once as
    // helpers run.
    auto alone = std::count_if(m_running.begin(), m_running.end(), [](const Helper& h) { return h.confirming >= 0; });
    for (; !m_alone.empty() && alone < m_options.parallel; ++alone) {
      m_starting.push_back(std::move(m_alone.front()));
      m_alone.pop_front();
    }
    std::vector<Batch> starting;
    starting.swap(m_starting);
    for (Batch& batch : starting) Start(std::move(batch));
    // No helper of this check began, and none is left that might.
    if (m_running.empty() && !m_held.empty()) {
      CannotRun(m_held.front().why);
      for (const Batch& held : m_held)
        for (std::size_t index : held.files) NoHelper(index, held.confirming);
      m_held.clear();
    }
  }

 private:
  bool Spawn(const Batch& batch, std::string& why) {
    if (m_storeFolder.empty() && !MakeStoreFolder(why)) return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      why = std::strerror(errno);
      return false;
    }
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
      if (std::strncmp(*e, "RAVENSIGHT_REGISTRY=", 20) != 0) env.emplace_back(*e);
    env.push_back("RAVENSIGHT_REGISTRY=" + m_storeFolder + "/" + std::to_string(m_started++) + ".db");
    SpawnRequest request;
    request.path = m_options.helper;
    request.argv = {m_options.helper};
    request.argv.insert(request.argv.end(), m_options.helperArguments.begin(), m_options.helperArguments.end());
    request.argv.push_back(std::to_string(getpid()));
    for (std::size_t index : batch.files) request.argv.push_back(m_files[index]);
    request.environment = &env;
    request.quiet = true;
    request.descriptors = {{kReportDescriptor, pipeFds[1]}};
    // A group of its own: whatever the library starts ends with it.
    request.group = SpawnRequest::Group::kProcessGroup;
    const pid_t pid = win::Spawn(request);
    const int error = errno;
    close(pipeFds[1]);
    if (pid < 0) {
      close(pipeFds[0]);
      why = std::strerror(error);
      return false;
    }
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    Helper h;
    h.files = batch.files;
    h.confirming = batch.confirming;
    h.pid = pid;
    h.out = pipeFds[0];
    h.start = Clock::now();
    h.deadline = h.start + std::chrono::milliseconds(m_options.timeLimitMs);
    m_running.push_back(std::move(h));
    return true;
  }

  // No helper runs from now on: the files not judged go to the fallback, if any.
  void CannotRun(const std::string& why) {
    if (m_cannotRun.empty()) m_cannotRun = why;
  }
  void NoHelper(std::size_t index, int confirming) {
    ModuleTrial trial;
    trial.outcome = ModuleTrial::kNoHelper;
    trial.why = m_cannotRun;
    Give(index, std::move(trial), confirming);
  }

  // A file's verdict; for a trial alone, what it tells the confirmation.
  void Give(std::size_t index, ModuleTrial trial, int confirming) {
    const bool passed = trial.outcome == ModuleTrial::kPassed;
    m_done(index, std::move(trial));
    if (confirming < 0) return;
    Confirmation& c = m_confirmations[static_cast<std::size_t>(confirming)];
    c.shown = c.shown || !passed;
    if (--c.waiting > 0) return;
    // The file under trial failed alone: the failure was its own, and the
    // files before it keep their passes.
    if (c.shown && c.underTrial) return;
    if (c.started < c.suspects.size()) {
      TryAlone(confirming);
    } else if (!c.shown && m_options.unconfirmed) {
      m_options.unconfirmed(c.fault);
    }
  }

  // The next suspects, each in a helper of its own: the file under trial
  // first (most often its failure is its own), then the others together.
  void TryAlone(int confirming) {
    Confirmation& c = m_confirmations[static_cast<std::size_t>(confirming)];
    const std::size_t most = c.started == 0 ? 1 : static_cast<std::size_t>(m_options.parallel);
    const std::size_t wave = std::min(c.suspects.size() - c.started, most);
    for (std::size_t i = 0; i < wave; ++i) m_alone.push_back({{c.suspects[c.started++]}, confirming, {}});
    c.waiting = wave;
  }

  void GivePending(Helper& h) {
    if (!h.finishedPending) return;
    h.finishedPending = false;
    Give(h.finishedHere.back(), std::move(h.finished), h.confirming);
  }

  // A failure of the file `index` (under trial, or else the one finished
  // last): its own when the helper finished no other file before, else only
  // once a trial of it alone shows it.
  void Blame(const Helper& h, std::size_t index, ModuleTrial trial) {
    std::vector<std::size_t> suspects{index};
    for (auto it = h.finishedHere.rbegin(); it != h.finishedHere.rend(); ++it)
      if (*it != index) suspects.push_back(*it);
    if (suspects.size() == 1) {
      Give(index, std::move(trial), h.confirming);
      return;
    }
    // A file finished before that is still loaded (its unload could not
    // drop it) has exit-time code that never ran here: it is tried even when
    // the file under trial fails alone.
    const std::vector<std::string>& loaded = h.report.libraries;
    const bool kept = std::any_of(suspects.begin() + 1, suspects.end(), [&](std::size_t i) {
      return std::find(loaded.begin(), loaded.end(), m_files[i]) != loaded.end();
    });
    m_confirmations.push_back({std::move(suspects), h.trying && !kept, 0, 0, false, trial.why});
    TryAlone(static_cast<int>(m_confirmations.size() - 1));
  }

  // The files from `position` on, in a new helper.
  void GoOn(const Helper& h, std::size_t position) {
    if (position < h.files.size())
      m_starting.push_back({{h.files.begin() + static_cast<std::ptrdiff_t>(position), h.files.end()}, h.confirming, {}});
  }

  // A helper that ended or was held before it began. While another of this
  // check has begun, it is no sign that helpers cannot run (it may have
  // been ended from outside): its files go to a new helper, once.
  void NotBegun(const Helper& h, const std::string& why) {
    Batch batch{h.files, h.confirming, why};
    if (m_anyBegan) {
      Retry(std::move(batch));
    } else if (!m_running.empty()) {
      m_held.push_back(std::move(batch));
    } else {
      CannotRun(why);
      for (std::size_t index : batch.files) NoHelper(index, batch.confirming);
    }
  }
  void Retry(Batch batch) {
    Batch again{{}, batch.confirming, {}};
    for (std::size_t index : batch.files) {
      if (m_unbegun[index]++ == 0) {
        again.files.push_back(index);
        continue;
      }
      ModuleTrial trial;
      trial.outcome = ModuleTrial::kTimedOut;
      trial.why = "its trial did not begin: " + batch.why + ", twice";
      Give(index, std::move(trial), batch.confirming);
    }
    if (!again.files.empty()) m_starting.push_back(std::move(again));
  }

  // The helper's file under trial (or, between files, the next it would
  // take).
  std::size_t Current(const Helper& h) const { return h.trying ? h.taken - 1 : h.taken; }

  // Judges what an ended helper was at, and goes on with the files it did
  // not get to.
  void Ended(Helper& h, int status) {
    if (!h.report.began) {
      NotBegun(h, JudgeModuleTrial(m_options.helper, status, h.report).why);
      return;
    }
    const bool clean = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (h.finishedPending && !h.trying) {
      if (clean && h.taken == h.files.size()) {
        GivePending(h);
        return;
      }
      // Between files or at its exit: what a file finished before left
      // behind ended it (or it was ended from outside). The next is not
      // blamed, and an exit with files left is no pass.
      ModuleTrial trial = JudgeModuleTrial(m_options.helper, status, h.report);
      if (trial.outcome == ModuleTrial::kPassed) {
        trial.outcome = ModuleTrial::kFailed;
        trial.why = "a trial load ended with " + ExitText(status);
      }
      if (trial.outcome == ModuleTrial::kFailed) trial.why += " after its unload";
      h.finishedPending = false;
      Blame(h, h.finishedHere.back(), std::move(trial));
      GoOn(h, h.taken);
      return;
    }
    if (!h.trying && h.taken == h.files.size()) return;
    const std::size_t position = Current(h);
    ModuleTrial trial = JudgeModuleTrial(m_options.helper, status, h.report);
    if (!h.trying && trial.outcome != ModuleTrial::kHelperFailed) {
      // It ended before its first file, in none of them: its own failure,
      // told with that file so that every helper gets further than the last.
      trial = ModuleTrial{};
      trial.outcome = ModuleTrial::kHelperFailed;
      trial.helperLibraries = h.report.helperLibraries;
      trial.why = m_options.helper + " ended with " + ExitText(status) + " before it tried the file";
    }
    Blame(h, h.files[position], std::move(trial));
    GoOn(h, position + 1);
  }

  void TimedOut(Helper& h) {
    const auto allowed = std::chrono::duration_cast<std::chrono::milliseconds>(h.deadline - h.start);
    const long long seconds = std::max<long long>(1, (allowed.count() + 500) / 1000);
    KillGroup(h);
    const bool reaped = End(h, kReapBound);
    const std::string left =
        reaped ? std::string() : "; its helper (process " + std::to_string(h.pid) + ") could not be ended and is left";
    if (!h.report.began) {
      NotBegun(h, m_options.helper + " did not begin within " + std::to_string(seconds) + " seconds" + left);
      return;
    }
    // Held after the file it finished: in what that file left to run.
    const bool afterUnload = h.finishedPending && !h.trying;
    h.finishedPending = false;
    const std::size_t position = afterUnload ? h.taken - 1 : Current(h);
    if (position >= h.files.size()) return;
    ModuleTrial trial;
    trial.outcome = ModuleTrial::kTimedOut;
    trial.libraries = h.report.libraries;
    trial.helperLibraries = h.report.helperLibraries;
    trial.why = "a trial load did not end within " + std::to_string(seconds) + " seconds";
    if (afterUnload) trial.why += " after its unload";
    if (h.trying && !h.report.waiting.empty()) trial.why += " (" + h.report.waiting + ")";
    trial.why += left;
    Blame(h, h.files[position], std::move(trial));
    GoOn(h, position + 1);
  }

  bool MakeStoreFolder(std::string& why) {
    std::string pattern = TemporaryFolder() + "/" + kFolderPrefix + "XXXXXX";
    if (!mkdtemp(pattern.data())) {
      why = std::strerror(errno);
      return false;
    }
    m_storeFolder = pattern;
    // Held while this process runs: a free lock marks a folder left behind.
    m_lock = open((m_storeFolder + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (m_lock >= 0) flock(m_lock, LOCK_EX | LOCK_NB);
    return true;
  }

  // The time limit counts the helper's own time in the file, not its waits
  // for a processor or the disk meanwhile, up to four times the limit in all.
  bool ExtendedForWaits(Helper& h) const {
    const auto limit = std::chrono::milliseconds(m_options.timeLimitMs);
    const auto waited = std::chrono::duration_cast<Clock::duration>(TimeWaitingToRun(h.pid) - h.waitedAtStart);
    const auto allowed = std::min(h.start + limit + std::max(waited, Clock::duration::zero()), h.start + 4 * limit);
    if (allowed <= Clock::now()) return false;
    h.deadline = allowed;
    return true;
  }

  // A running helper's report, bounded by the clock: a writer faster than
  // the reading never holds the check; what is left is read at the next
  // step.
  void Drain(Helper& h) {
    const auto until = Clock::now() + kDrainSlice;
    char buf[4096];
    while (Clock::now() < until) {
      ssize_t n = read(h.out, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      Take(h, buf, static_cast<std::size_t>(n));
      if (m_options.reportRead) m_options.reportRead(h.pid, static_cast<std::size_t>(n), false);
    }
  }

  // An ended helper's report, read to its end whatever the clock says (a
  // reading thread the machine left waiting must not cut it short): what it
  // wrote and was not read is all in the pipe now, so the bytes the pipe
  // holds bound the reading. A writer it left outside its group that goes
  // on writing adds only after those, and never holds the check.
  void DrainEnded(Helper& h) {
    int left = 0;
    if (ioctl(h.out, FIONREAD, &left) != 0) left = fcntl(h.out, F_GETPIPE_SZ);
    char buf[4096];
    while (left > 0) {
      const ssize_t n = read(h.out, buf, std::min(sizeof buf, static_cast<std::size_t>(left)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      Take(h, buf, static_cast<std::size_t>(n));
      left -= static_cast<int>(n);
      if (m_options.reportRead) m_options.reportRead(h.pid, static_cast<std::size_t>(n), true);
    }
  }

  // What one read gave: each line it ends goes to Line, the rest waits. A
  // record is at most a few kilobytes: a longer line is damage, skipped
  // whole (were it cut, where the reads happen to end would decide what
  // it says). One byte past the limit is kept to mark it.
  void Take(Helper& h, const char* data, std::size_t size) {
    auto keep = [&h](const char* from, std::size_t n) {
      h.partial.append(from, std::min(n, kLineLimit + 1 - std::min(h.partial.size(), kLineLimit + 1)));
    };
    std::size_t from = 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (data[i] != '\n') continue;
      keep(data + from, i - from);
      if (h.partial.size() <= kLineLimit) Line(h, h.partial);
      h.partial.clear();
      from = i + 1;
    }
    keep(data + from, size - from);
  }

  // The time limit counts again from now, and so do the helper's waits for
  // a processor or the disk.
  void RestartLimit(Helper& h) const {
    h.start = Clock::now();
    h.deadline = h.start + std::chrono::milliseconds(m_options.timeLimitMs);
    h.waitedAtStart = TimeWaitingToRun(h.pid);
  }

  // One line of a helper's report.
  void Line(Helper& h, const std::string& line) {
    const std::vector<std::string> f = SplitTabs(line);
    if (f.size() == 2 && f[0] == "T") {
      GivePending(h);
      // Files are tried in the order given; anything else is damage.
      if (h.trying || f[1] != std::to_string(h.taken) || h.taken >= h.files.size()) return;
      ++h.taken;
      h.trying = true;
      ModuleTrialReport fresh;
      fresh.began = h.report.began;
      fresh.helperLibraries = h.report.helperLibraries;
      h.report = std::move(fresh);
      h.reportBytes = 0;
      RestartLimit(h);
      return;
    }
    if (f.size() == 1 && f[0] == "F") {
      if (!h.trying) return;
      h.trying = false;
      h.report.finished = true;
      h.finished = JudgeModuleTrial(m_options.helper, 0, h.report);
      h.finishedHere.push_back(h.files[h.taken - 1]);
      h.finishedPending = true;
      // The way to the next file or the exit has a limit of its own.
      RestartLimit(h);
      return;
    }
    // The helper's libraries too: each new name is looked for among those
    // read, so that without a bound a helper writing them without end
    // would keep the reading from ever reaching its time limit.
    if (f.size() == 2 && (f[0] == "L" || f[0] == "H")) {
      if (h.reportBytes >= kReportLimit) return;
      h.reportBytes += line.size();
    }
    // The other lines read as one file's report does.
    ModuleTrialReport one = ReadModuleTrialReport(line + "\n");
    ModuleTrialReport& r = h.report;
    r.began = r.began || one.began;
    m_anyBegan = m_anyBegan || one.began;
    if (one.signal) {
      r.signal = one.signal;
      r.signalOwn = one.signalOwn;
    }
    if (!one.helperFailure.empty()) r.helperFailure = one.helperFailure;
    if (!one.refusal.empty()) r.refusal = one.refusal;
    if (!one.waiting.empty()) r.waiting = one.waiting;
    for (std::string& library : one.helperLibraries) {
      if (std::find(r.helperLibraries.begin(), r.helperLibraries.end(), library) != r.helperLibraries.end()) continue;
      std::erase(r.libraries, library);
      r.helperLibraries.push_back(std::move(library));
    }
    for (std::string& library : one.libraries) {
      if (std::find(r.helperLibraries.begin(), r.helperLibraries.end(), library) != r.helperLibraries.end() ||
          std::find(r.libraries.begin(), r.libraries.end(), library) != r.libraries.end())
        continue;
      r.libraries.push_back(std::move(library));
    }
  }

  // It and whatever the library started in its group.
  static void KillGroup(const Helper& h) {
    ::kill(-h.pid, SIGKILL);
    ::kill(h.pid, SIGKILL);
  }

  // Reaped within the bound (false: left to a thread that reaps it whenever
  // it ends); its report's pipe closed.
  static bool End(Helper& h, std::chrono::milliseconds bound, int* status = nullptr) {
    int ended = 0;
    const bool reaped = ReapWithin(h.pid, ended, bound);
    if (!reaped) ReapWhenDone(h.pid);
    if (status) *status = ended;
    if (h.out >= 0) close(h.out);
    h.out = -1;
    return reaped;
  }

  static constexpr std::size_t kLineLimit = 8 << 10;

  ModuleTrialOptions m_options;
  const std::vector<std::string>& m_files;
  Done m_done;
  std::vector<Helper> m_running;
  std::vector<Batch> m_starting;  // helpers to start once this step has judged
  std::vector<Batch> m_held;      // files of helpers that ended before any began
  std::deque<Batch> m_alone;      // trials alone waiting for a helper
  std::vector<Confirmation> m_confirmations;
  std::vector<int> m_unbegun;     // per file: its helpers that ended before they began
  bool m_anyBegan = false;
  std::string m_cannotRun;
  std::size_t m_started = 0;
  std::string m_storeFolder;
  int m_lock = -1;
};

// The files in helpers started as the options say; each verdict goes to
// `give` (a file's pass may come again, taken back by its trial alone).
void TryFiles(const std::vector<std::string>& files, const ModuleTrialOptions& options,
              const std::function<void(std::size_t, ModuleTrial)>& give) {
  const std::size_t helpers = std::min(files.size(), static_cast<std::size_t>(options.parallel));
  Session session(options, files, [&](std::size_t i, ModuleTrial trial) {
    trial.helper = options.helper;
    give(i, std::move(trial));
  });
  // Dealt out in turn, so that each helper gets files from all over the list.
  std::vector<std::vector<std::size_t>> batches(helpers);
  for (std::size_t i = 0; i < files.size(); ++i) batches[i % helpers].push_back(i);
  for (std::vector<std::size_t>& batch : batches) {
    if (IsShuttingDown()) return;
    session.Start({std::move(batch), -1, {}});
  }
  while (session.Running() > 0 && !IsShuttingDown()) session.Step();
}

}  // namespace

std::vector<ModuleTrial> RunModuleTrials(const std::vector<std::string>& files, const ModuleTrialOptions& options) {
  std::vector<ModuleTrial> trials(files.size());
  RemoveLeftFolders(TemporaryFolder());
  if (files.empty()) return trials;
  ModuleTrialOptions resolved = options;
  if (resolved.parallel <= 0)
    resolved.parallel = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostAtOnce);
  std::size_t judged = 0;
  std::vector<bool> counted(files.size()), toFallback(files.size());
  auto take = [&](std::size_t i, ModuleTrial trial) {
    // The file itself is no library of its own.
    std::erase(trial.libraries, files[i]);
    trials[i] = std::move(trial);
    if (counted[i]) return;
    counted[i] = true;
    if (options.progress) options.progress(++judged, files.size());
  };
  if (options.progress) options.progress(0, files.size());
  TryFiles(files, resolved, [&](std::size_t i, ModuleTrial trial) {
    // Counted once the fallback has judged it.
    if (trial.outcome == ModuleTrial::kNoHelper && !resolved.fallback.empty()) {
      toFallback[i] = true;
      trials[i] = std::move(trial);
      return;
    }
    toFallback[i] = false;
    take(i, std::move(trial));
  });
  std::vector<std::size_t> left;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (toFallback[i]) left.push_back(i);
  if (left.empty()) return trials;
  if (IsShuttingDown()) {
    for (std::size_t i : left) trials[i] = ModuleTrial{};
    return trials;
  }
  ModuleTrialOptions fallback = resolved;
  fallback.helper = resolved.fallback.front();
  fallback.helperArguments.assign(resolved.fallback.begin() + 1, resolved.fallback.end());
  fallback.fallback.clear();
  const std::string first = trials[left.front()].why;
  std::vector<std::string> leftFiles;
  for (std::size_t i : left) leftFiles.push_back(files[i]);
  TryFiles(leftFiles, fallback, [&](std::size_t j, ModuleTrial trial) {
    if (trial.outcome == ModuleTrial::kNoHelper) trial.why = first + "; " + trial.why;
    take(left[j], std::move(trial));
  });
  // Not run at a quit.
  for (std::size_t i : left)
    if (!counted[i]) trials[i] = ModuleTrial{};
  return trials;
}

ModuleTrialReading ReadModuleTrialPieces(std::size_t files, const std::vector<std::string>& pieces) {
  const std::vector<std::string> names(files);
  std::vector<std::pair<std::size_t, ModuleTrial>> given;
  Session session(ModuleTrialOptions{}, names,
                  [&given](std::size_t i, ModuleTrial trial) { given.emplace_back(i, std::move(trial)); });
  ModuleTrialReading reading = session.Read(pieces);
  reading.given = std::move(given);
  return reading;
}

}  // namespace win
