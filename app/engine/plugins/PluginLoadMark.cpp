#include "plugins/PluginLoadMark.h"

#include "plugins/PluginCheckCache.h"
#include "plugins/RefusalText.h"
#include "win/codemark.h"
#include "win/instance.h"
#include "win/modulecheck.h"
#include "win/regularfile.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/signalstate.h"
#include "win/sync.h"
#include "win/text.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

extern char** environ;

namespace PluginLoadMark {
namespace {

constexpr char kHeaderStart[] = "rvpluginloads ";
constexpr char kHeader[] = "rvpluginloads 2";
constexpr char kOldHeader[] = "rvpluginloads 1";  // its "L" lines read as loads under way
// Far above a folder of plug-ins' marks; a bigger file is not ours.
constexpr std::size_t kLimit = 1 << 20;
constexpr auto kWatchStep = std::chrono::milliseconds(250);

// How long a call of the start waits before a later start is told of it.
constexpr auto kTellAfter = std::chrono::seconds(2);

struct Watched {
  unsigned long id;
  std::string path;
  PluginCode::Place place;
  std::chrono::steady_clock::time_point since;
  std::chrono::nanoseconds waitedBefore;  // the start thread's wait for a core then
  bool hung;
  std::chrono::nanoseconds held{0};  // of its time, what the process did not run (stopped, frozen)
};

struct State {
  std::mutex lock;
  bool on = false;  // the program's loads (a marks file named), kept or not
  std::string file;
  int fd = -1;
  bool saidUnwritable = false;
  std::vector<std::string> notices;  // for the user's window, once
  std::vector<Left> left;          // refusals read at Enable, given once (and kept in the marks till then)
  std::vector<Left> doubted;       // left under way by the start before, with no verdict (why empty)
  std::vector<Left> loading;       // loads under way (why empty)
  std::vector<Left> refused;       // loads that threw in this process
  std::vector<Left> hung;          // calls past their bound, still under way
  std::vector<Left> restartedFor;  // from the environment: the start was repeated for these
  // The watch of the start's calls.
  std::vector<Watched> watched;
  unsigned long nextWatch = 0;
  bool starting = true;
  bool watching = false;  // its thread runs
  bool unwatched = false;  // its thread could not be started once (said)
  pid_t startThread = 0;
  std::chrono::nanoseconds waited{0};  // the start thread's wait for a core, as last read
  std::string status;                  // told to later starts
  std::condition_variable wake;
};

// Read without the lock by every gated call: after the start, a watch costs
// this one load.
std::atomic<bool> g_watching{false};
thread_local bool t_startThread = false;
thread_local bool t_inWatchedCall = false;

State& TheState() {
  static auto* state = new State;  // loads may run while statics die
  return *state;
}

// What the fault handler needs without a lock.
std::atomic<int> g_fd{-1};
std::atomic<off_t> g_end{0};  // where the marks' "E" line begins
std::atomic<bool> g_writing{false};
std::atomic<bool> g_appended{false};

void Say(const std::string& text) {
  const std::string line = "Ravensight: " + text + "\n";
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, line.data(), line.size());
}

std::string FolderOf(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : file.substr(0, slash);
}

std::string Unmarked(const std::string& file, const std::string& why) {
  return "the plugins' loads cannot be marked in " + file + " (" + why +
         "): a plugin that crashes or hangs as it loads may do so at every start. Make " + FolderOf(file) +
         " a folder you may write in, with nothing but a file of Ravensight's under that name, and start "
         "Ravensight again.";
}

// Said on standard error, and kept for the window.
void Tell(State& s, const std::string& text) {
  Say(text);
  std::string sentence = text;
  if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
  s.notices.push_back(sentence);
}

// "R <identity> <path> <why>" refuses, "D <identity> <path>" is a file left
// under way by the start before, "L <identity> <path>" a load under way;
// "E" ends the marks (what follows is an older, longer text's rest).
std::string Text(const State& s) {
  std::string text = std::string(kHeader) + "\n";
  for (const std::vector<Left>* list : {&s.left, &s.refused, &s.hung})
    for (const Left& r : *list)
      text += "R\t" + r.identity + "\t" + win::EscapeField(r.path) + "\t" + win::EscapeField(r.why) + "\n";
  for (const Left& d : s.doubted) text += "D\t" + d.identity + "\t" + win::EscapeField(d.path) + "\n";
  for (const Left& l : s.loading) text += "L\t" + l.identity + "\t" + win::EscapeField(l.path) + "\n";
  return text + "E\n";
}

bool Listed(const std::vector<Left>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(), [&path](const Left& l) { return l.path == path; });
}

void Erase(std::vector<Left>& list, const std::string& path) {
  list.erase(std::remove_if(list.begin(), list.end(), [&path](const Left& l) { return l.path == path; }),
             list.end());
}

struct Marks {
  std::vector<Left> refused, doubted;
};

// A load left under way with no verdict is a doubt; the same file left so
// at the start before too (its "D" beside the "L") is refused.
Marks Parse(const std::string& text) {
  Marks marks;
  std::vector<Left> under, before;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || (line != kHeader && line != kOldHeader)) return marks;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = win::SplitTabs(line);
    if (f[0] == "E" && f.size() == 1) break;  // whole
    if (f[0] == "L" && f.size() == 3) {
      under.push_back({win::UnescapeField(f[2]), f[1], {}});
    } else if (f[0] == "D" && f.size() == 3) {
      before.push_back({win::UnescapeField(f[2]), f[1], {}});
    } else if (f[0] == "R" && f.size() == 4) {
      marks.refused.push_back({win::UnescapeField(f[2]), f[1], win::UnescapeField(f[3])});
    } else {
      break;  // cut short or damaged: the whole lines before the damage still count
    }
  }
  for (Left& l : under) {
    if (Listed(marks.refused, l.path)) continue;
    if (Listed(before, l.path)) marks.refused.push_back({l.path, l.identity, kEndedTwice});
    else if (!Listed(marks.doubted, l.path)) marks.doubted.push_back(l);
  }
  for (Left& d : before)
    if (!Listed(marks.refused, d.path) && !Listed(marks.doubted, d.path)) marks.doubted.push_back(d);
  return marks;
}

// A plain write reaches the kernel, which keeps it when the process dies.
// Once the fault handler appended its line, nothing is written over it.
void Rewrite(State& s) {
  if (s.fd < 0) return;
  g_writing = true;
  if (!g_appended) {
    const std::string text = Text(s);
    std::size_t done = 0;
    int error = 0;
    while (done < text.size()) {
      const ssize_t n = pwrite(s.fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : ENOSPC;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (error == 0) {
      g_end = static_cast<off_t>(text.size() - 2);
      // The "E" line ends the marks all the same where the file cannot be cut.
      [[maybe_unused]] int cut = ftruncate(s.fd, static_cast<off_t>(text.size()));
    } else if (!s.saidUnwritable) {
      s.saidUnwritable = true;
      Say(Unmarked(s.file, std::strerror(error)));
    }
  }
  g_writing = false;
}

std::vector<std::string> OwnArguments() {
  std::vector<std::string> arguments;
  std::string data;
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return arguments;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  for (std::size_t start = 0; start < data.size();) {
    const std::size_t end = data.find('\0', start);
    arguments.push_back(data.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

// The same program with the same arguments, and `extra` in its environment
// in place of its variables of the same names; no arguments when they
// cannot be read.
struct Command {
  std::vector<std::string> arguments, environment;
  std::vector<char*> argv, envp;

  explicit Command(const std::vector<std::string>& extra) : arguments(OwnArguments()) {
    for (char** e = environ; e && *e; ++e) {
      const bool replaced = std::any_of(extra.begin(), extra.end(), [e](const std::string& x) {
        return std::strncmp(*e, x.c_str(), x.find('=') + 1) == 0;
      });
      if (!replaced) environment.emplace_back(*e);
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
};

// The command in place of this process; returns only when the exec failed.
// The termination signals stay blocked across it (a blocked mask is kept
// by exec): one sent meanwhile waits until the new start handles it.
void ExecAgain(const std::vector<std::string>& extra) {
  Command command(extra);
  if (command.arguments.empty()) {
    errno = ENOENT;
    return;
  }
  sigset_t terminations;
  sigemptyset(&terminations);
  for (const int signal : win::kTerminationSignals) sigaddset(&terminations, signal);
  pthread_sigmask(SIG_BLOCK, &terminations, nullptr);
  execve("/proc/self/exe", command.argv.data(), command.envp.data());
}

// The chain of restarts ends: said, and shown in a window by the program
// started once more for that alone (this process's threads may be held by
// a plug-in, its GUI thread among them); where even that cannot start, a
// process of its own tries. The instance's lock goes with this process.
[[noreturn]] void EndChain(const std::string& note) {
  Say(note);
  const std::vector<std::string> shown = {std::string(kEndedNote) + "=" + note};
  // Until the exec lets the lock go, a later start is told the truth; the
  // window's process holds no instance, so its note is read by nobody.
  win::SingleInstance::SetIdleStatus("");
  win::SingleInstance::SetStatus(" and gives its start up: it shows why in a window of its own.");
  ExecAgain(shown);
  Command command(shown);
  pid_t pid = 0;
  if (!command.arguments.empty())
    posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, command.argv.data(), command.envp.data());
  _exit(1);
}

// Why the chain ends (`happened`, `ending`), every file it refused with
// why, and what the user can do: the window shows this alone.
std::string ChainNote(const State& s, const std::string& path, const std::string& why, const std::string& happened,
                      const std::string& ending) {
  std::vector<Left> refused = s.restartedFor;
  if (!Listed(refused, path)) refused.push_back({path, {}, why});
  std::string note = happened + ending + "\n\nThe plugin files refused in this row of starts:";
  for (const Left& r : refused) note += "\n" + r.path + ": " + r.why;
  note += "\n\n";
  const bool one = refused.size() == 1;
  if (s.fd >= 0) {
    note += std::string(one ? "It is refused at the next start of Ravensight, which goes on without it; its servers"
                            : "Each is refused at the next start of Ravensight, which goes on without them; their "
                              "servers") +
            " are kept, not monitored. Remove a file you do not need from its folder, or update it (a changed file "
            "is tried again by itself). To have " + (one ? "it" : "them") + " tried again as " +
            (one ? "it is" : "they are") + ", choose " + win::WideToUtf8(RefusalText::kRetryCommand) +
            " in the window menu and start Ravensight again.";
  } else {
    note += std::string(one ? "Its refusal" : "Their refusals") +
            " could not be kept (the plugins' loads cannot be marked in " + s.file +
            "): the next start of Ravensight may load " + (one ? "it" : "them") +
            " again. Remove a file you do not need from its folder, or update it, before you start Ravensight "
            "again.";
  }
  return note;
}

// What a later start is told while the program starts again without a file.
std::string RestartingStatus(const std::string& path, const std::string& why) {
  return " and is starting again without the plugin " + path + " (" + why +
         "). Its window comes in a moment.";
}

// Caller holds the lock. The program starts itself again without the file
// (no return): every thread held by it, or waiting on the locked loader,
// goes with this process, and the instance's lock goes to the new start.
[[noreturn]] void StartAgainWithout(State& s, const std::string& path, const std::string& what,
                                    const std::string& why) {
  const std::string happened = "the plugin " + path + " " + what + " (" + why + ")";
  // Never loaded again by a start made for it; counted all the same.
  if (Listed(s.restartedFor, path) || s.restartedFor.size() >= static_cast<std::size_t>(kMostRestarts))
    EndChain(ChainNote(s, path, why, happened,
                       ", after Ravensight was started again " + std::to_string(s.restartedFor.size()) +
                           " times in a row for plugins that threw or hung as it started; it ends now."));
  s.restartedFor.push_back({path, {}, why});
  std::string carried;
  for (const Left& l : s.restartedFor) carried += win::EscapeField(l.path) + "\t" + win::EscapeField(l.why) + "\n";
  Say(happened + "; Ravensight starts again without it.");
  win::SingleInstance::SetStatus(RestartingStatus(path, why));
  std::vector<std::string> extra = {std::string(kRestartedFor) + "=" + carried};
  const std::string kept = win::SingleInstance::KeepAcrossExec();
  if (!kept.empty()) extra.push_back(kept);
  ExecAgain(extra);
  const std::string failed = std::strerror(errno);
  EndChain(ChainNote(s, path, why, happened, ", and Ravensight could not start again (" + failed + "): it ends now."));
}

// A thread's time on a core and waiting for one so far.
struct ThreadTimes {
  std::chrono::nanoseconds ran{0}, waited{0};
};
ThreadTimes TimesOf(pid_t thread) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", static_cast<int>(thread));
  std::FILE* file = std::fopen(path, "re");
  unsigned long long ran = 0, waited = 0;
  if (file) {
    if (std::fscanf(file, "%llu %llu", &ran, &waited) != 2) ran = waited = 0;
    std::fclose(file);
  }
  return {std::chrono::nanoseconds(ran), std::chrono::nanoseconds(waited)};
}

// How long the start's thread has waited for a core so far.
std::chrono::nanoseconds WaitedForACore(pid_t thread) { return TimesOf(thread).waited; }

// What a later start is told while a call of the start takes long.
// What comes next is what StartAgainWithout will do: start again, or end
// the restarts where this file would pass their bound.
std::string WaitingStatus(const State& s, const Watched& w, std::chrono::nanoseconds own) {
  const long seconds = static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(own).count());
  const bool ends = Listed(s.restartedFor, w.path) || s.restartedFor.size() >= static_cast<std::size_t>(kMostRestarts);
  return ", but it does not answer: it has waited " + std::to_string(seconds) + " s for the plugin " + w.path + " (" +
         PluginCode::Words(w.place) + "). At " + std::to_string(kHangSeconds) + " s, that plugin is refused and " +
         (ends ? "Ravensight ends its restarts: it says why in a window." : "Ravensight starts again without it.");
}

void Publish(State& s, const std::string& status) {
  if (status == s.status) return;
  s.status = status;
  win::SingleInstance::SetStatus(status);
}

// Checks the watched calls until the start is through and none is left. A
// call's time is its own: what its thread waited for a core on a busy
// machine does not count, nor a time the process did not run at all
// (stopped by a signal or a debugger, its cgroup frozen). The watch shows
// the latter: it was held too, so one of its steps took longer than the
// step, its own run and its wait for a core together.
void WatchCalls() {
  State& s = TheState();
  const pid_t self = static_cast<pid_t>(gettid());
  std::unique_lock<std::mutex> guard(s.lock);
  auto last = std::chrono::steady_clock::now();
  ThreadTimes lastTimes = TimesOf(self);
  while (s.starting || !s.watched.empty()) {
    s.wake.wait_for(guard, kWatchStep);
    if (s.startThread) s.waited = WaitedForACore(s.startThread);
    const auto now = std::chrono::steady_clock::now();
    const ThreadTimes times = TimesOf(self);
    const auto held = (now - last) - kWatchStep - (times.ran - lastTimes.ran) - (times.waited - lastTimes.waited);
    last = now;
    lastTimes = times;
    std::string status;
    for (Watched& w : s.watched) {
      if (held > std::chrono::nanoseconds::zero()) w.held += std::min<std::chrono::nanoseconds>(held, now - w.since);
      const auto own = (now - w.since) - (s.waited - w.waitedBefore) - w.held;
      if (w.hung || own < std::chrono::seconds(kHangSeconds)) {
        if (!w.hung && own >= kTellAfter && status.empty()) status = WaitingStatus(s, w, own);
        continue;
      }
      w.hung = true;
      const std::string why = std::string("it hung ") + PluginCode::Words(w.place);
      s.hung.push_back({w.path, PluginCheckCache::Identity(w.path), why});
      Rewrite(s);
      // A quit under way ends at its deadline; the next start refuses the file.
      if (win::IsShuttingDown()) {
        Say("the plugin " + w.path + " did not return within " + std::to_string(kHangSeconds) + " s (" + why +
            "); the next start refuses it.");
        continue;
      }
      StartAgainWithout(s, w.path, "did not return within " + std::to_string(kHangSeconds) + " s", why);
    }
    Publish(s, status);
  }
  Publish(s, "");
  s.watching = false;
}

// Caller holds the lock.
unsigned long StartWatch(State& s, const std::string& path, PluginCode::Place place) {
  const unsigned long id = ++s.nextWatch;
  s.watched.push_back({id, path, place, std::chrono::steady_clock::now(), s.waited, false, {}});
  if (!s.watching) {
    const win::ProgramCode own;  // the program's thread, whatever call starts it
    // Tried again at each call (the system's refusal may pass), said once.
    s.watching = win::StartDetachedThread(WatchCalls, s.unwatched ? ""
                                                                  : "the start's calls into plugins are not watched "
                                                                    "for a hang while this lasts: one that hangs "
                                                                    "holds this start until it is ended");
    s.unwatched = s.unwatched || !s.watching;
  }
  return id;
}

// Caller holds the lock. A call that returned after all was only slow.
void EndWatch(State& s, unsigned long id) {
  auto it = std::find_if(s.watched.begin(), s.watched.end(), [id](const Watched& w) { return w.id == id; });
  if (it == s.watched.end()) return;
  const bool hung = it->hung;
  const std::string path = it->path;
  s.watched.erase(it);
  if (!hung) return;
  Erase(s.hung, path);
  Rewrite(s);
}

// A file there that is not ours is put aside, never cut; false when it
// could not be, and the marks are then not kept.
bool PutAside(State& s, const std::string& file, const std::string& why) {
  const std::string aside = file + ".not-ours";
  if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
    Tell(s, file + " is not a file of Ravensight's (" + why + "); it was kept as " + aside +
                ", and the plugins' loads are marked in a new one. Remove " + aside + " once you no longer need it.");
    return true;
  }
  Tell(s, Unmarked(file, "it is not a file of Ravensight's (" + why + "), and it could not be kept aside as " +
                             aside + ": " + std::strerror(errno)));
  return false;
}

// What stands under the marks' name when it is not a regular file; "" for
// a regular file or nothing.
std::string NotAFile(const std::string& file) {
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISDIR(st.st_mode)) return "a folder";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  return "a device";
}

}  // namespace

std::string DefaultFile() {
  const std::string store = win::WideToUtf8(win::RegStoreFile());
  const std::size_t slash = store.rfind('/');
  return slash == std::string::npos ? std::string() : store.substr(0, slash + 1) + "plugin-loads";
}

void Enable(const std::string& file) {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  g_fd = -1;
  g_appended = false;
  s.on = !file.empty();
  s.file = file;
  s.saidUnwritable = false;
  s.left.clear();
  s.doubted.clear();
  s.loading.clear();
  s.refused.clear();
  s.hung.clear();
  s.restartedFor.clear();
  s.watched.clear();
  s.unwatched = false;
  s.notices.clear();
  s.starting = true;
  // The start's own calls are watched; this is its thread.
  t_startThread = true;
  s.startThread = static_cast<pid_t>(gettid());
  s.waited = WaitedForACore(s.startThread);
  g_watching = true;
  if (const char* carried = std::getenv(kRestartedFor)) {
    std::istringstream in(carried);
    for (std::string line; std::getline(in, line);) {
      const std::vector<std::string> f = win::SplitTabs(line);
      if (f.size() == 2 && !f[0].empty())
        s.restartedFor.push_back({win::UnescapeField(f[0]), {}, win::UnescapeField(f[1])});
    }
    // Not for the programs it starts.
    unsetenv(kRestartedFor);
  }
  // Those this start was repeated for are refused even where nothing could be kept.
  for (const Left& r : s.restartedFor) s.left.push_back({r.path, PluginCheckCache::Identity(r.path), r.why});
  if (file.empty()) return;
  std::string data;
  bool ours = true;
  if (const std::string what = NotAFile(file); !what.empty()) ours = PutAside(s, file, what);
  if (ours) {
    win::RegularFile existing(file);
    if (existing.Ok()) {
      const win::RegularFile::Problem problem = existing.ReadAll(kLimit, data);
      if (problem == win::RegularFile::Problem::TooLarge) {
        ours = PutAside(s, file, "larger than " + std::to_string(kLimit / (1 << 20)) + " MiB");
        data.clear();
      } else if (problem == win::RegularFile::Problem::None && !data.empty() &&
                 data.compare(0, std::strlen(kHeaderStart), kHeaderStart) != 0) {
        ours = PutAside(s, file, "it does not begin as Ravensight's marks do");
        data.clear();
      }
    }
  }
  if (!ours) return;
  Marks read = Parse(data);
  // A file changed since is tried anew.
  for (Left& r : read.refused)
    if (!Listed(s.left, r.path) && PluginCheckCache::Identity(r.path) == r.identity) s.left.push_back(std::move(r));
  for (Left& d : read.doubted)
    if (!Listed(s.left, d.path) && PluginCheckCache::Identity(d.path) == d.identity) s.doubted.push_back(std::move(d));
  // The first start comes before the store made its folder.
  for (std::size_t at = file.find('/', 1); at != std::string::npos; at = file.find('/', at + 1))
    mkdir(file.substr(0, at).c_str(), 0700);
  // Only a regular file of ours, never through a link.
  s.fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
  std::string why = s.fd < 0 ? std::strerror(errno) : "";
  if (s.fd >= 0) {
    const int flags = fcntl(s.fd, F_GETFL);
    if (flags >= 0) fcntl(s.fd, F_SETFL, flags & ~O_NONBLOCK);
    struct stat st {};
    if (fstat(s.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(s.fd);
      s.fd = -1;
      why = "not a regular file";
    }
  }
  if (s.fd < 0) {
    // Loads go on unmarked; a throw that locks the loader still starts the
    // program again (the refusal carried in its environment).
    Tell(s, Unmarked(file, why));
    return;
  }
  // The refusals read and the doubts stay written until they are dealt with.
  Rewrite(s);
  g_fd = s.fd;
}

bool Enabled() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.on || !s.restartedFor.empty();
}

std::vector<std::string> TakeNotices() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<std::string> notices;
  notices.swap(s.notices);
  return notices;
}

std::vector<Left> TakeLeft() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<Left> left;
  left.swap(s.left);
  return left;
}

namespace {

std::vector<std::string> RefusedPaths(const State& s) {
  std::vector<std::string> paths;
  for (const std::vector<Left>* list : {&s.left, &s.refused})
    for (const Left& r : *list)
      if (std::find(paths.begin(), paths.end(), r.path) == paths.end()) paths.push_back(r.path);
  return paths;
}

}  // namespace

std::vector<std::string> Refusals() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  return RefusedPaths(s);
}

std::vector<std::string> ForgetRefusals() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<std::string> paths = RefusedPaths(s);
  if (paths.empty()) return paths;
  s.left.clear();
  s.refused.clear();
  Rewrite(s);
  return paths;
}

bool StartedAgainFor(const std::string& path, std::string* why) {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  for (const Left& r : s.restartedFor) {
    if (r.path != path) continue;
    if (why) *why = r.why;
    return true;
  }
  return false;
}

void Begin(const std::string& path) {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.fd < 0) return;
  s.loading.push_back({path, PluginCheckCache::Identity(path), {}});
  Rewrite(s);
}

void End(const std::string& path) {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.fd < 0 || !Listed(s.loading, path)) return;
  Erase(s.loading, path);
  // Loaded: a doubt from the start before goes.
  Erase(s.doubted, path);
  Rewrite(s);
}

void Threw(const std::string& path, const std::string& why, bool loaderLocked) {
  State& s = TheState();
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.on && s.restartedFor.empty()) return;  // not the program
    Erase(s.loading, path);
    Erase(s.doubted, path);
    Erase(s.refused, path);
    s.refused.push_back({path, PluginCheckCache::Identity(path), why});
    Rewrite(s);
    // A quit under way is not turned into a new start: its deadline ends
    // this one, and the next start refuses the file.
    if (!loaderLocked || win::IsShuttingDown()) return;
    StartAgainWithout(s, path, "threw while loading", why);
  }
}

Watch::Watch(const std::string& path, PluginCode::Place place) {
  if (!g_watching.load(std::memory_order_relaxed) || !t_startThread || t_inWatchedCall) return;
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.starting || (!s.on && s.restartedFor.empty())) return;
  m_id = StartWatch(s, path, place);
  m_outer = true;
  t_inWatchedCall = true;
}

Watch::~Watch() {
  if (!m_outer) return;
  t_inWatchedCall = false;
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  EndWatch(s, m_id);
}

void StartDone() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  s.starting = false;
  g_watching = false;
  s.wake.notify_all();
  // A later start finds the window now.
  s.status.clear();
  if (s.on) win::SingleInstance::SetStatus("");
}

bool AppendFromSignal(const char* line, std::size_t size) noexcept {
  const int fd = g_fd.load();
  if (fd < 0 || g_appended.exchange(true)) return false;
  // A rewrite under way on another thread ends first (briefly: one pwrite).
  for (int i = 0; i < 200 && g_writing.load(); ++i) {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  off_t at = g_end.load();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = pwrite(fd, line + done, size - done, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
    at += n;
  }
  static constexpr char kEnd[] = "E\n";
  return pwrite(fd, kEnd, 2, at) == 2;
}

}  // namespace PluginLoadMark
