#include "RegFile.h"

#include "win/regularfile.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace win::detail {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

bool MakeFolder(const std::string& path, mode_t mode) {
  if (mkdir(path.c_str(), mode) == 0) return true;
  struct stat st{};
  return errno == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates every missing folder of path with mode 0700.
bool MakeFolders(const std::string& path) {
  for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1))
    if (!MakeFolder(path.substr(0, at), 0700)) return false;
  return MakeFolder(path, 0700);
}

std::string Parent(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

struct KeptAside {
  std::mutex lock;
  std::vector<std::wstring> paths;
  bool besideEmptyFile = false;
};
KeptAside& TheKeptAside() {
  static KeptAside* kept = new KeptAside;
  return *kept;
}

// Renames without ever replacing what is at `to` (EEXIST then).
bool MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without that flag: a second name, then the first goes.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

// A log or journal left beside no store file, or an empty one (the file
// moved aside without them) holds the last changes of that file: SQLite
// would delete it as the new file is made. It is moved to a name of its own, "<file>.orphaned-<when>"
// followed by its "-wal" or "-journal", which pairs it with no file until the
// user gives it the moved file's name. False (errno) when it could not be.
bool KeepOrphansAside(const std::string& path, bool besideEmptyFile) {
  std::vector<std::string> found;
  for (const char* side : {"-wal", "-journal"}) {
    struct stat st{};
    if (lstat((path + side).c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) found.push_back(side);
  }
  if (found.empty()) return true;
  char stamp[32] = "";
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  if (localtime_r(&now, &local)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int n = 1; n <= 1000 && !found.empty(); ++n) {
    const std::string base = path + ".orphaned-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
    bool taken = false;
    for (const char* side : {"", "-wal", "-journal", "-shm"}) {
      struct stat st{};
      taken = taken || lstat((base + side).c_str(), &st) == 0;
    }
    if (taken) continue;
    while (!found.empty()) {
      if (!MoveNoReplace(path + found.back(), base + found.back())) {
        if (errno == EEXIST) break;  // made meanwhile: another name
        return false;
      }
      const std::lock_guard<std::mutex> guard(TheKeptAside().lock);
      TheKeptAside().paths.push_back(Utf8ToWide(base + found.back()));
      TheKeptAside().besideEmptyFile = besideEmptyFile;
      found.pop_back();
    }
  }
  if (found.empty()) return true;
  errno = EEXIST;
  return false;
}

}  // namespace

std::vector<std::wstring> TakeKeptAside(bool& besideEmptyFile) {
  std::vector<std::wstring> paths;
  const std::lock_guard<std::mutex> guard(TheKeptAside().lock);
  paths.swap(TheKeptAside().paths);
  besideEmptyFile = TheKeptAside().besideEmptyFile;
  TheKeptAside().besideEmptyFile = false;
  return paths;
}

namespace {

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Where a link leads, for a message: the file itself where it can be
// reached, else the link's own text.
std::string LeadsTo(const std::string& link, bool& reached) {
  char* real = realpath(link.c_str(), nullptr);
  reached = real != nullptr;
  if (real) {
    std::string to(real);
    std::free(real);
    return to;
  }
  char text[4096];
  const ssize_t n = readlink(link.c_str(), text, sizeof text);
  return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace

StorePlace PlaceOf(const std::wstring& file) {
  StorePlace place;
  place.path = WideToUtf8(file);
  struct stat st{};
  if (lstat(place.path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return place;
  const std::string named = place.path;
  if (!S_ISLNK(st.st_mode)) {
    place.notAFile = Quoted(named) + " is " + FileKind(st.st_mode) + ", not a file";
    return place;
  }
  // SQLite's own name for the store: it follows the link there, the way it
  // does, and keeps the log and journal beside the file it leads to.
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  std::string full(static_cast<std::size_t>(vfs->mxPathname) + 1, '\0');
  // SQLITE_OK_SYMLINK says it followed one.
  if ((vfs->xFullPathname(vfs, named.c_str(), vfs->mxPathname + 1, full.data()) & 0xFF) != SQLITE_OK) {
    bool reached = false;
    place.notAFile = Quoted(named) + " is a link that cannot be followed (to " + Quoted(LeadsTo(named, reached)) + ")";
    return place;
  }
  full.resize(std::strlen(full.c_str()));
  place.linkedTo = full;
  struct stat target{};
  const std::string link = Quoted(named) + " is a link to ";
  if (stat(full.c_str(), &target) != 0)
    place.notAFile = link + Quoted(full) +
                     (errno == ENOENT || errno == ENOTDIR
                          ? std::string(", which does not exist")
                          : ", which cannot be reached (" + std::string(std::strerror(errno)) + ")");
  else if (!S_ISREG(target.st_mode))
    place.notAFile = link + FileKind(target.st_mode) + " (" + Quoted(full) + "), not to a file";
  else
    place.path = full;
  return place;
}

SideFile SideNotAFile(const std::string& path) {
  for (const char* end : {"-journal", "-wal", "-shm"}) {
    SideFile found{path + end, {}, {}};
    struct stat st{};
    if (lstat(found.side.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
    std::string kind = FileKind(st.st_mode);
    if (S_ISLNK(st.st_mode)) {
      bool reached = false;
      const std::string to = LeadsTo(found.side, reached);
      struct stat led{};
      if (!reached || stat(found.side.c_str(), &led) != 0) {
        kind += " (to " + Quoted(to) + ", which does not exist)";
      } else {
        kind += std::string(" (to ") + FileKind(led.st_mode) + ", " + Quoted(to) + ")";
        if (S_ISREG(led.st_mode)) found.leadsTo = to;
      }
    }
    found.sentence = Quoted(found.side) + " is " + kind + ", not a file";
    return found;
  }
  return {};
}

std::wstring ResolveStoreFile() {
  std::string file = Env("RAVENSIGHT_REGISTRY");
  if (file.empty()) {
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty() || config[0] != '/') config = Env("HOME") + "/.config";
    file = config + "/ravensight/registry.db";
  }
  return Utf8ToWide(file);
}

bool PrepareStoreFile(const std::wstring& file, std::string& path, bool& writable,
                      const std::function<bool(const std::string&)>& isStore) {
  writable = true;
  const std::string named = WideToUtf8(file);
  if (named.empty()) return false;
  // The folder of the name given (a link's, not its file's).
  std::string folder = Parent(named);
  if (!MakeFolders(folder)) return false;
  // Our own folder is kept private; a folder named by RAVENSIGHT_REGISTRY is
  // the caller's and stays as it is.
  if (Env("RAVENSIGHT_REGISTRY").empty()) {
    struct stat st{};
    if (stat(folder.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077))
      chmod(folder.c_str(), 0700);
  }
  const StorePlace place = PlaceOf(file);
  path = place.path;
  if (!place.notAFile.empty() || !SideNotAFile(path).side.empty()) {
    errno = EINVAL;
    return false;
  }
  // SQLite drops a log or journal beside an empty file as well.
  struct stat existing{};
  const bool missing = lstat(path.c_str(), &existing) != 0;
  const bool empty = !missing && S_ISREG(existing.st_mode) && existing.st_size == 0;
  if (((missing && errno == ENOENT) || empty) && !KeepOrphansAside(path, empty)) return false;
  // An existing file is never opened here: closing a descriptor of it would
  // drop the locks that SQLite holds on it for this process's connections.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    close(fd);
    return true;
  }
  if (errno != EEXIST) return false;
  struct stat st{};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A file that is no store is not ours to change: opening it fails and it
  // stays as it was, its mode too.
  if ((st.st_mode & 077) && isStore(path) && chmod(path.c_str(), st.st_mode & 0700) != 0) writable = false;
  return true;
}

StoreOpenLock::StoreOpenLock(const std::wstring& file, bool stopAtQuit) {
  std::string folder = Parent(WideToUtf8(file));
  if (!MakeFolders(folder)) return;
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= deadline ||
        (stopAtQuit && IsShuttingDown())) {
      m_timedOut = errno == EWOULDBLOCK;
      close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  m_fd = fd;
}

StoreOpenLock::~StoreOpenLock() {
  if (m_fd >= 0) close(m_fd);  // closing releases the lock
}

}  // namespace win::detail
