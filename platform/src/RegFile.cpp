#include "RegFile.h"

#include "win/text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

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

bool PrepareStoreFile(const std::wstring& file, std::string& path) {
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
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  struct stat st{};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && (st.st_mode & 077)) ok = fchmod(fd, 0600) == 0;
  close(fd);
  return ok;
}

}  // namespace win::detail
