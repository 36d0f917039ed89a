#include "win/modulecheck.h"

#include "win/shutdown.h"
#include "win/spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace win {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReportLimit = 256 << 10;
constexpr int kMostAtOnce = 8;
constexpr int kReportDescriptor = 3;
constexpr char kFolderPrefix[] = "rvmodulecheck-";
constexpr char kLockName[] = "lock";
// A killed helper is normally gone within microseconds; one in an
// uninterruptible wait (a file on a dead mount) is left after this.
constexpr auto kReapBound = std::chrono::seconds(2);
// A folder without its lock file may be one being made just now.
constexpr auto kUnlockedFolderAge = std::chrono::minutes(1);

struct Helper {
  std::size_t index = 0;  // into the files
  pid_t pid = -1;
  int out = -1;  // read end of its report
  Clock::time_point start, deadline;
  std::string report;
};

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

std::string ExitText(int status) {
  return WIFSIGNALED(status) ? SignalText(WTERMSIG(status)) : "exit status " + std::to_string(WEXITSTATUS(status));
}

// What the end of a helper that was not killed by us says.
ModuleTrial Judge(const std::string& helper, int status, const ModuleTrialReport& report) {
  ModuleTrial trial;
  trial.libraries = report.libraries;
  trial.helperLibraries = report.helperLibraries;
  const bool signalled = WIFSIGNALED(status);
  if (!report.began) {
    trial.outcome = ModuleTrial::kNoHelper;
    trial.why = helper + " ended before it began, with " + ExitText(status);
  } else if (!report.helperFailure.empty()) {
    trial.outcome = ModuleTrial::kHelperFailed;
    trial.why = helper + ": " + report.helperFailure;
  } else if (signalled && !(report.signal == WTERMSIG(status) && report.signalOwn)) {
    trial.outcome = ModuleTrial::kHelperFailed;
    trial.why = "a trial load was ended from outside, by " + ExitText(status);
  } else if (signalled) {
    trial.outcome = ModuleTrial::kFailed;
    trial.why = "a trial load ended with " + ExitText(status);
  } else if (!report.finished) {
    trial.outcome = ModuleTrial::kFailed;
    trial.why = "a trial load ended with " + ExitText(status) + " before it finished";
  } else if (WEXITSTATUS(status) != 0) {
    trial.outcome = ModuleTrial::kFailed;
    trial.why = "a trial load ended with " + ExitText(status);
  } else {
    trial.outcome = ModuleTrial::kPassed;
  }
  return trial;
}

class Session {
 public:
  explicit Session(const ModuleTrialOptions& options) : m_options(options) {}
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

  // False, with why, when the helper could not be started.
  bool Start(std::size_t index, const std::string& file, std::string& why) {
    if (m_storeFolder.empty() && !MakeStoreFolder(why)) return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      why = std::strerror(errno);
      return false;
    }
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
      if (std::strncmp(*e, "RAVENSIGHT_REGISTRY=", 20) != 0) env.emplace_back(*e);
    env.push_back("RAVENSIGHT_REGISTRY=" + m_storeFolder + "/" + std::to_string(index) + ".db");
    SpawnRequest request;
    request.path = m_options.helper;
    request.argv = {m_options.helper, std::to_string(getpid()), file};
    request.environment = &env;
    request.quiet = true;
    request.descriptors = {{kReportDescriptor, pipeFds[1]}};
    // A group of its own: whatever the library starts ends with it.
    request.group = SpawnRequest::Group::kProcessGroup;
    const pid_t pid = Spawn(request);
    const int error = errno;
    close(pipeFds[1]);
    if (pid < 0) {
      close(pipeFds[0]);
      why = std::strerror(error);
      return false;
    }
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    Helper h;
    h.index = index;
    h.pid = pid;
    h.out = pipeFds[0];
    h.start = Clock::now();
    h.deadline = h.start + std::chrono::milliseconds(m_options.timeLimitMs);
    m_running.push_back(std::move(h));
    return true;
  }

  std::size_t Running() const { return m_running.size(); }

  // Waits a little for helpers to end; gives those that ended (or were
  // ended at their deadline) to `done`.
  template <typename Done>
  void Step(Done&& done) {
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
      ModuleTrial trial;
      if (exited) {
        Drain(*it);  // what it wrote just before it ended
        KillGroup(*it);
        int status = 0;
        End(*it, kReapBound, &status);
        trial = Judge(m_options.helper, status, ReadModuleTrialReport(it->report));
      } else if (Clock::now() >= it->deadline && !ExtendedForWaits(*it)) {
        const auto allowed = std::chrono::duration_cast<std::chrono::milliseconds>(it->deadline - it->start);
        const long long seconds = std::max<long long>(1, (allowed.count() + 500) / 1000);
        KillGroup(*it);
        const ModuleTrialReport report = ReadModuleTrialReport(it->report);
        trial.outcome = ModuleTrial::kTimedOut;
        trial.libraries = report.libraries;
        trial.helperLibraries = report.helperLibraries;
        trial.why = "a trial load did not end within " + std::to_string(seconds) + " seconds";
        if (!End(*it, kReapBound))
          trial.why += "; its helper (process " + std::to_string(it->pid) + ") could not be ended and is left";
      } else {
        ++it;
        continue;
      }
      done(it->index, std::move(trial));
      it = m_running.erase(it);
    }
  }

 private:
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

  // The time limit counts the helper's own time, not its waits for a
  // processor or the disk, up to four times the limit in all.
  bool ExtendedForWaits(Helper& h) const {
    const auto limit = std::chrono::milliseconds(m_options.timeLimitMs);
    const auto allowed =
        std::min(h.start + limit + std::chrono::duration_cast<Clock::duration>(TimeWaitingToRun(h.pid)),
                 h.start + 4 * limit);
    if (allowed <= Clock::now()) return false;
    h.deadline = allowed;
    return true;
  }

  void Drain(Helper& h) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(h.out, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;
      if (h.report.size() < kReportLimit) h.report.append(buf, static_cast<std::size_t>(n));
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

  ModuleTrialOptions m_options;
  std::vector<Helper> m_running;
  std::string m_storeFolder;
  int m_lock = -1;
};

// The helper's side: its report, and the fatal signals it tells of.
constexpr int kCaught[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS, SIGPIPE,
                           SIGTERM, SIGINT, SIGHUP, SIGALRM, SIGXCPU, SIGXFSZ, SIGUSR1, SIGUSR2};
struct sigaction g_before[NSIG];

void WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(kReportDescriptor, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Async-signal-safe: no allocation, no lock; a path too long is cut.
void WriteRecord(char tag, const char* field) {
  char line[4200];
  std::size_t n = 0;
  line[n++] = tag;
  line[n++] = '\t';
  for (const char* p = field; *p && n < sizeof line - 3; ++p) {
    if (*p == '\\' || *p == '\t' || *p == '\n') {
      line[n++] = '\\';
      line[n++] = *p == '\t' ? 't' : *p == '\n' ? 'n' : '\\';
    } else {
      line[n++] = *p;
    }
  }
  line[n++] = '\n';
  WriteAll(line, n);
}

// The loader's own list, read without its lock: the fault may be inside it.
void WriteLoadedUnlocked(char tag) {
  for (const link_map* map = _r_debug.r_map; map; map = map->l_next)
    if (map->l_name && map->l_name[0] == '/') WriteRecord(tag, map->l_name);
}

void OnFatalSignal(int signal, siginfo_t* info, void*) {
  const int saved = errno;
  // A fault (a positive code) or a signal it sent itself is its own.
  const bool own = info && (info->si_code > 0 || info->si_pid == getpid());
  char line[32];
  const int n = std::snprintf(line, sizeof line, "S\t%d\t%d\n", signal, own ? 1 : 0);
  WriteAll(line, static_cast<std::size_t>(n));
  WriteLoadedUnlocked('L');
  sigaction(signal, &g_before[signal], nullptr);
  errno = saved;
  // A fault comes back when the instruction runs again; anything else is
  // sent again, now to the handling it had before.
  if (!(info && info->si_code > 0 && signal != SIGPIPE)) raise(signal);
}

}  // namespace

std::string EscapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string UnescapeField(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c;
  }
  return out;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    std::size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

ModuleTrialReport ReadModuleTrialReport(const std::string& text) {
  ModuleTrialReport report;
  std::istringstream in(text);
  std::set<std::string> listed, own;
  for (std::string line; std::getline(in, line);) {
    const std::vector<std::string> f = SplitTabs(line);
    if (f.size() == 1 && f[0] == "B") {
      report.began = true;
    } else if (f.size() == 1 && f[0] == "F") {
      report.finished = true;
    } else if (f.size() == 2 && f[0] == "X") {
      report.helperFailure = UnescapeField(f[1]);
    } else if (f.size() == 3 && f[0] == "S" && (f[2] == "0" || f[2] == "1")) {
      const int signal = std::atoi(f[1].c_str());
      if (signal > 0 && signal < NSIG) {
        report.signal = signal;
        report.signalOwn = f[2] == "1";
      }
    } else if (f.size() == 2 && (f[0] == "H" || f[0] == "L")) {
      std::string library = UnescapeField(f[1]);
      if (library.empty() || library.front() != '/') continue;
      if (f[0] == "H") {
        if (own.insert(library).second) report.helperLibraries.push_back(std::move(library));
      } else if (listed.insert(library).second) {
        report.libraries.push_back(std::move(library));
      }
    }
  }
  // The helper's own are no file's, whichever line came first.
  std::erase_if(report.libraries, [&own](const std::string& library) { return own.count(library) != 0; });
  return report;
}

std::vector<ModuleTrial> RunModuleTrials(const std::vector<std::string>& files, const ModuleTrialOptions& options) {
  std::vector<ModuleTrial> trials(files.size());
  RemoveLeftFolders(TemporaryFolder());
  if (files.empty()) return trials;
  int parallel = options.parallel;
  if (parallel <= 0) parallel = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostAtOnce);
  Session session(options);
  std::size_t next = 0, judged = 0;
  std::string cannotRun;
  auto done = [&](std::size_t i, ModuleTrial trial) {
    // The file itself is no library of its own.
    std::erase(trial.libraries, files[i]);
    trials[i] = std::move(trial);
    if (options.progress) options.progress(++judged, files.size());
  };
  while (next < files.size() || session.Running() > 0) {
    if (IsShuttingDown()) break;
    while (cannotRun.empty() && next < files.size() && session.Running() < static_cast<std::size_t>(parallel)) {
      if (!session.Start(next, files[next], cannotRun)) break;
      ++next;
    }
    if (!cannotRun.empty()) {
      for (; next < files.size(); ++next) {
        trials[next].outcome = ModuleTrial::kNoHelper;
        trials[next].why = options.helper + " could not be started: " + cannotRun;
      }
    }
    if (session.Running() > 0) session.Step(done);
  }
  return trials;
}

bool BeginTrial(const char* parentPid) {
  char* end = nullptr;
  const long parent = parentPid ? std::strtol(parentPid, &end, 10) : 0;
  if (!parentPid || *end || parent <= 1) return false;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the request was made, even before we
  // started: then we are another's child already.
  if (getppid() != static_cast<pid_t>(parent)) _exit(1);
  // Not for what the library starts.
  fcntl(kReportDescriptor, F_SETFD, FD_CLOEXEC);
  static char altStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = altStack;
  stack.ss_size = sizeof altStack;
  sigaltstack(&stack, nullptr);
  for (int signal : kCaught) {
    struct sigaction action {};
    action.sa_sigaction = &OnFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, &g_before[signal]);
  }
  WriteAll("B\n", 2);
  WriteLoadedUnlocked('H');
  return true;
}

void ReportTrialLibraries() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        if (info->dlpi_name && info->dlpi_name[0] == '/') WriteRecord('L', info->dlpi_name);
        return 0;
      },
      nullptr);
}

void ReportTrialFailure(const std::string& why) { WriteRecord('X', why.c_str()); }

void ReportTrialFinished() { WriteAll("F\n", 2); }

}  // namespace win
