#include "RegFile.h"

#include "win/shutdown.h"
#include "win/text.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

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

}  // namespace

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
  path = WideToUtf8(file);
  if (path.empty()) return false;
  std::string folder = Parent(path);
  if (!MakeFolders(folder)) return false;
  // Our own folder is kept private; a folder named by RAVENSIGHT_REGISTRY is
  // the caller's and stays as it is.
  if (Env("RAVENSIGHT_REGISTRY").empty()) {
    struct stat st{};
    if (stat(folder.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077))
      chmod(folder.c_str(), 0700);
  }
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
