#include "plugins/PluginLoadMark.h"

#include "plugins/PluginCheckCache.h"
#include "win/instance.h"
#include "win/modulecheck.h"
#include "win/regularfile.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

extern char** environ;

namespace PluginLoadMark {
namespace {

constexpr char kHeader[] = "rvpluginloads 1";
// Far above a folder of plug-ins' marks; a bigger file is not ours.
constexpr std::size_t kLimit = 1 << 20;

struct State {
  std::mutex lock;
  bool on = false;  // the program's loads (a marks file named), kept or not
  int fd = -1;
  std::vector<Left> left;      // read at Enable, given once
  std::vector<Left> loading;   // loads under way (why empty)
  std::vector<Left> thrown;    // refusals of loads that threw in this process
  std::vector<Left> restartedFor;  // from the environment: the start was repeated for these
};

State& TheState() {
  static auto* state = new State;  // loads may run while statics die
  return *state;
}

// "L <identity> <path>" for a load under way, "R <identity> <path> <why>"
// for a load that threw; "E" ends the marks (what follows is an older,
// longer text's rest).
std::string Text(const State& s) {
  std::string text = std::string(kHeader) + "\n";
  for (const Left& t : s.thrown)
    text += "R\t" + t.identity + "\t" + win::EscapeField(t.path) + "\t" + win::EscapeField(t.why) + "\n";
  for (const Left& l : s.loading) text += "L\t" + l.identity + "\t" + win::EscapeField(l.path) + "\n";
  return text + "E\n";
}

std::vector<Left> Parse(const std::string& text) {
  std::vector<Left> marks, read;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return marks;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = win::SplitTabs(line);
    if (f[0] == "E" && f.size() == 1) return marks;  // whole: its marks count
    if (f[0] == "L" && f.size() == 3) {
      marks.push_back({win::UnescapeField(f[2]), f[1], kEndedWhileLoading});
    } else if (f[0] == "R" && f.size() == 4) {
      marks.push_back({win::UnescapeField(f[2]), f[1], win::UnescapeField(f[3])});
    } else {
      break;
    }
  }
  // Cut short or damaged: the whole lines before the damage still tell of loads.
  return marks;
}

// A plain write reaches the kernel, which keeps it when the process dies.
void Rewrite(State& s) {
  if (s.fd < 0) return;
  const std::string text = Text(s);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pwrite(s.fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
  if (ftruncate(s.fd, static_cast<off_t>(text.size())) != 0) {
    // The "E" line ends the marks all the same.
  }
}

void Erase(std::vector<Left>& list, const std::string& path) {
  auto it = std::find_if(list.begin(), list.end(), [&path](const Left& l) { return l.path == path; });
  if (it != list.end()) list.erase(it);
}

bool Listed(const std::vector<Left>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(), [&path](const Left& l) { return l.path == path; });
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

// The same program with the same arguments, in place of this process: every
// thread waiting on the locked loader goes with it. The instance's lock and
// socket are given up first, so that the new start claims them.
void Restart(const std::vector<Left>& restartedFor, const std::string& path, const std::string& why) {
  std::vector<std::string> arguments = OwnArguments();
  if (arguments.empty()) return;
  std::string carried;
  for (const Left& l : restartedFor) carried += win::EscapeField(l.path) + "\t" + win::EscapeField(l.why) + "\n";
  std::vector<std::string> environment;
  const std::string prefix = std::string(kRestartedFor) + "=";
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*e);
  environment.push_back(prefix + carried);
  std::vector<char*> argv, envp;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (std::string& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string note = "Ravensight: the plugin " + path + " threw while loading (" + why +
                           "); Ravensight starts again without it.\n";
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, note.data(), note.size());
  win::SingleInstance::ReleaseBeforeExec();
  execve("/proc/self/exe", argv.data(), envp.data());
  const std::string failed = std::string("Ravensight: could not start again: ") + std::strerror(errno) + "\n";
  written = write(STDERR_FILENO, failed.data(), failed.size());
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
  s.on = !file.empty();
  s.left.clear();
  s.loading.clear();
  s.thrown.clear();
  s.restartedFor.clear();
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
  win::RegularFile existing(file);
  if (existing.Ok() && existing.ReadAll(kLimit, data) == win::RegularFile::Problem::None)
    for (Left& l : Parse(data))
      // A file changed since is tried anew.
      if (!Listed(s.left, l.path) && PluginCheckCache::Identity(l.path) == l.identity) s.left.push_back(std::move(l));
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
    const std::string note = "Ravensight: the plugins' loads cannot be marked in " + file + " (" + why +
                             "): a plugin that crashes or hangs as it loads may do so at "
                             "every start.\n";
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, note.data(), note.size());
  }
}

bool Enabled() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.on || !s.restartedFor.empty();
}

std::vector<Left> TakeLeft() {
  State& s = TheState();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<Left> left;
  left.swap(s.left);
  return left;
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
  Rewrite(s);
}

void Threw(const std::string& path, const std::string& why, bool loaderLocked) {
  State& s = TheState();
  std::vector<Left> restartedFor;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.on && s.restartedFor.empty()) return;  // not the program
    Erase(s.loading, path);
    Erase(s.thrown, path);
    s.thrown.push_back({path, PluginCheckCache::Identity(path), why});
    Rewrite(s);
    // A quit under way is not turned into a new start: its deadline ends
    // this one, and the next start refuses the file.
    if (!loaderLocked || Listed(s.restartedFor, path) || win::IsShuttingDown()) return;
    s.restartedFor.push_back({path, {}, why});
    restartedFor = s.restartedFor;
  }
  Restart(restartedFor, path, why);
}

}  // namespace PluginLoadMark
