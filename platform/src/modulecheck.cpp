#include "win/modulecheck.h"

#include "win/regularfile.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include <map>
#include <set>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace win {
namespace {

using Clock = std::chrono::steady_clock;

constexpr char kCacheHeader[] = "rvmodulecheck 1";
// Far above what a folder of plug-ins needs; a bigger file is not ours.
constexpr off_t kCacheLimit = 4 << 20;
constexpr std::size_t kReportLimit = 256 << 10;
constexpr int kMostAtOnce = 8;

// One line per field: tabs, line ends and backslashes escaped.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

std::string Unescape(const std::string& text) {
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

// What changes when the file is replaced, rewritten or touched; "-" when it
// cannot be seen.
std::string Identity(const std::string& path, bool* regular = nullptr) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return "-";
  if (regular) *regular = S_ISREG(st.st_mode);
  std::ostringstream id;
  id << st.st_dev << ':' << st.st_ino << ':' << st.st_size << ':' << st.st_mtim.tv_sec << '.'
     << st.st_mtim.tv_nsec << ':' << st.st_ctim.tv_sec << '.' << st.st_ctim.tv_nsec;
  return id.str();
}

struct CacheEntry {
  bool loads = false;
  std::string identity;
  std::string why;
  std::vector<std::pair<std::string, std::string>> libraries;  // path, identity
};
using Cache = std::map<std::string, CacheEntry>;

// A regular file of bounded size: anything else is no cache of ours and
// reads as empty.
std::string ReadSmallFile(const std::string& path) {
  std::string data;
  RegularFile file(path);
  if (!file.Ok() || file.ReadAll(static_cast<std::size_t>(kCacheLimit), data) != RegularFile::Problem::None) return {};
  return data;
}

// "F <loads 0|1> <identity> <path> <why>", then "L <identity> <path>" for
// each library a loaded file brought. A damaged line ends the reading: the
// files after it are simply tried again.
Cache ReadCache(const std::string& file) {
  Cache cache;
  std::istringstream in(ReadSmallFile(file));
  std::string line;
  if (!std::getline(in, line) || line != kCacheHeader) return cache;
  CacheEntry* current = nullptr;
  while (std::getline(in, line)) {
    std::vector<std::string> f = SplitTabs(line);
    if (f[0] == "F" && f.size() == 5 && (f[1] == "0" || f[1] == "1")) {
      current = &cache[Unescape(f[3])];
      *current = CacheEntry{f[1] == "1", f[2], Unescape(f[4]), {}};
    } else if (f[0] == "L" && f.size() == 3 && current) {
      current->libraries.emplace_back(Unescape(f[2]), f[1]);
    } else {
      break;
    }
  }
  return cache;
}

// Written whole under a temporary name, then renamed over the old one: a
// reader sees the old file or the new one. A cache that cannot be written
// only means the files are tried again.
void WriteCache(const std::string& file, const Cache& cache) {
  std::string text = std::string(kCacheHeader) + "\n";
  for (const auto& [path, entry] : cache) {
    text += "F\t" + std::string(entry.loads ? "1" : "0") + "\t" + entry.identity + "\t" + Escape(path) + "\t" +
            Escape(entry.why) + "\n";
    for (const auto& [library, identity] : entry.libraries) text += "L\t" + identity + "\t" + Escape(library) + "\n";
  }
  const std::string temporary = file + ".new" + std::to_string(getpid());
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool whole = done == text.size() && close(fd) == 0;
  if (!whole || rename(temporary.c_str(), file.c_str()) != 0) unlink(temporary.c_str());
}

// A remembered verdict still holds when the file and, for one that loaded,
// every library it brought are as they were.
bool StillHolds(const CacheEntry& entry, const std::string& identity, std::map<std::string, std::string>& seen) {
  if (entry.identity != identity) return false;
  for (const auto& [library, was] : entry.libraries) {
    auto it = seen.find(library);
    if (it == seen.end()) it = seen.emplace(library, Identity(library)).first;
    if (it->second != was) return false;
  }
  return true;
}

std::string SignalText(int signal) {
  const char* name = sigabbrev_np(signal);
  const char* what = strsignal(signal);
  std::string text = name ? std::string("SIG") + name : "signal " + std::to_string(signal);
  return what ? text + " (" + what + ")" : text;
}

struct Helper {
  std::size_t index = 0;  // into the files
  pid_t pid = -1;
  int out = -1;           // read end of its standard output
  Clock::time_point start, deadline;
  std::string report;
};

// How long the helper waited for a processor: on a busy machine a sound
// plug-in's trial must not run out of time. A helper blocked in a read or a
// lock does not wait for a processor, so its time still runs out.
std::chrono::nanoseconds TimeWaitingToRun(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/schedstat";
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char text[128] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  unsigned long long running = 0, waiting = 0;
  if (n <= 0 || std::sscanf(text, "%llu %llu", &running, &waiting) != 2) return {};
  return std::chrono::nanoseconds(waiting);
}

class Session {
 public:
  Session(const ModuleCheckOptions& options) : m_options(options) {}
  ~Session() {
    for (Helper& h : m_running) EndHelper(h, true);
    if (!m_storeFolder.empty()) {
      std::error_code error;
      std::filesystem::remove_all(m_storeFolder, error);
    }
  }

  // False, with why, when the helper could not be started.
  bool Start(std::size_t index, const std::string& file, std::string& why) {
    if (m_storeFolder.empty() && !MakeStoreFolder(why)) return false;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
      why = std::strerror(errno);
      return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // A group of its own: whatever the library starts ends with it.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    const std::string helper = WideToUtf8(m_options.helper);
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
      if (std::strncmp(*e, "RAVENSIGHT_REGISTRY=", 20) != 0) env.emplace_back(*e);
    env.push_back("RAVENSIGHT_REGISTRY=" + m_storeFolder + "/" + std::to_string(index) + ".db");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string arg0 = helper, arg1 = file;
    char* argv[] = {arg0.data(), arg1.data(), nullptr};

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, helper.c_str(), &actions, &attr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(pipeFds[1]);
    if (rc != 0) {
      close(pipeFds[0]);
      why = std::strerror(rc);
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
      int status = 0;
      if (exited) {
        Drain(*it);  // what it wrote just before it ended
        ::kill(-it->pid, SIGKILL);
        while (waitpid(it->pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      std::string why;
      bool ended = true;
      if (exited) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) why.clear();
        else if (WIFSIGNALED(status)) why = "a trial load ended with " + SignalText(WTERMSIG(status));
        else why = "a trial load ended with exit status " + std::to_string(WEXITSTATUS(status));
      } else if (Clock::now() >= it->deadline && !ExtendedForWaitToRun(*it)) {
        why = "a trial load did not end within " + std::to_string(m_options.timeLimitMs / 1000) + " seconds";
      } else {
        ended = false;
      }
      if (!ended) {
        ++it;
        continue;
      }
      EndHelper(*it, !exited);
      done(it->index, why, it->report);
      it = m_running.erase(it);
    }
  }

 private:
  bool MakeStoreFolder(std::string& why) {
    std::error_code error;
    std::string base = std::filesystem::temp_directory_path(error).string();
    if (error) base = "/tmp";
    std::string pattern = base + "/rvmodulecheck-XXXXXX";
    if (!mkdtemp(pattern.data())) {
      why = std::strerror(errno);
      return false;
    }
    m_storeFolder = pattern;
    return true;
  }

  // The time limit counts the helper's own time, not its wait for a
  // processor, up to four times the limit in all.
  bool ExtendedForWaitToRun(Helper& h) const {
    const auto limit = std::chrono::milliseconds(m_options.timeLimitMs);
    const auto allowed = std::min(h.start + limit + std::chrono::duration_cast<Clock::duration>(TimeWaitingToRun(h.pid)),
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

  // A helper past its time or left at a shutdown: it and whatever the
  // library started in its group.
  static void EndHelper(Helper& h, bool kill) {
    if (kill) {
      ::kill(-h.pid, SIGKILL);
      ::kill(h.pid, SIGKILL);
      int status = 0;
      while (waitpid(h.pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (h.out >= 0) close(h.out);
    h.out = -1;
  }

  ModuleCheckOptions m_options;
  std::vector<Helper> m_running;
  std::string m_storeFolder;
};

}  // namespace

std::vector<ModuleCheckVerdict> CheckModules(const std::vector<std::wstring>& files,
                                             const ModuleCheckOptions& options) {
  std::vector<ModuleCheckVerdict> verdicts(files.size());
  const std::string cacheFile = WideToUtf8(options.cacheFile);
  Cache cache = cacheFile.empty() ? Cache() : ReadCache(cacheFile);
  bool changed = false;
  std::map<std::string, std::string> seen;  // library identities, each looked at once

  std::vector<std::size_t> waiting;
  std::vector<bool> decided(files.size(), false);
  std::vector<std::string> paths(files.size()), identities(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    paths[i] = WideToUtf8(files[i]);
    bool regular = false;
    identities[i] = Identity(paths[i], &regular);
    // The load refuses what is no regular file, without running any of it.
    if (!regular) continue;
    auto it = cache.find(paths[i]);
    if (it != cache.end() && StillHolds(it->second, identities[i], seen)) {
      verdicts[i].kind = it->second.loads ? ModuleCheckVerdict::kLoad : ModuleCheckVerdict::kRefused;
      verdicts[i].why = Utf8ToWide(it->second.why);
      verdicts[i].fromCache = true;
      continue;
    }
    waiting.push_back(i);
  }

  if (!waiting.empty()) {
    int parallel = options.parallel;
    if (parallel <= 0)
      parallel = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, kMostAtOnce);
    Session session(options);
    std::size_t next = 0;
    std::string cannotRun;
    auto done = [&](std::size_t i, const std::string& why, const std::string& report) {
      decided[i] = true;
      verdicts[i].kind = why.empty() ? ModuleCheckVerdict::kLoad : ModuleCheckVerdict::kRefused;
      verdicts[i].why = Utf8ToWide(why);
      CacheEntry entry{why.empty(), identities[i], why, {}};
      if (why.empty()) {
        std::istringstream lines(report);
        std::string line;
        std::set<std::string> listed;
        while (std::getline(lines, line)) {
          std::string library = Unescape(line);
          if (library.empty() || library.front() != '/' || library == paths[i] || !listed.insert(library).second)
            continue;
          auto it = seen.find(library);
          if (it == seen.end()) it = seen.emplace(library, Identity(library)).first;
          entry.libraries.emplace_back(library, it->second);
        }
      }
      // Unchanged since the helper began, or the verdict is of another file.
      if (Identity(paths[i]) == identities[i]) {
        cache[paths[i]] = std::move(entry);
        changed = true;
      }
    };
    while (next < waiting.size() || session.Running() > 0) {
      if (IsShuttingDown()) break;
      while (cannotRun.empty() && next < waiting.size() && session.Running() < static_cast<std::size_t>(parallel)) {
        std::size_t i = waiting[next];
        if (!session.Start(i, paths[i], cannotRun)) break;
        ++next;
      }
      if (!cannotRun.empty()) {
        // Without the helper the files load as they did before the check.
        for (; next < waiting.size(); ++next) {
          decided[waiting[next]] = true;
          verdicts[waiting[next]].kind = ModuleCheckVerdict::kLoad;
          verdicts[waiting[next]].why = Utf8ToWide(WideToUtf8(options.helper) + ": " + cannotRun);
        }
      }
      if (session.Running() > 0) session.Step(done);
    }
    if (IsShuttingDown()) {
      for (std::size_t i : waiting)
        if (!decided[i]) verdicts[i].kind = ModuleCheckVerdict::kNotChecked;
    }
  }

  if (!cacheFile.empty()) {
    // Files that are gone are forgotten; the others keep their verdicts.
    for (auto it = cache.begin(); it != cache.end();) {
      if (Identity(it->first) == "-") {
        it = cache.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    if (changed) WriteCache(cacheFile, cache);
  }
  return verdicts;
}

void EndWithParent() {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have ended before the request was made.
  if (getppid() != parent) _exit(1);
}

std::string LoadedLibraryReport() {
  std::string report;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        if (info->dlpi_name && info->dlpi_name[0] == '/')
          *static_cast<std::string*>(data) += Escape(info->dlpi_name) + "\n";
        return 0;
      },
      &report);
  return report;
}

}  // namespace win
