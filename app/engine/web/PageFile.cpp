#include "web/PageFile.h"

#include "web/WebOutputPass.h"

#include "win/regularfile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <set>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> g_nextPageTemp{0};

// The names of the temporaries this process has made and not yet renamed or
// removed: a sweep of a folder that another server's pass is writing into
// keeps them. A name is entered before its file is made and leaves after the
// file is gone, and is never used twice.
std::mutex g_pageTempsMutex;
std::set<std::string> g_pageTemps;

void EnterPageTemp(const std::string& name) {
  std::lock_guard lock(g_pageTempsMutex);
  g_pageTemps.insert(name);
}

void ForgetPageTemp(const std::string& name) {
  std::lock_guard lock(g_pageTempsMutex);
  g_pageTemps.erase(name);
}

bool IsOurPageTemp(const std::string& name) {
  std::lock_guard lock(g_pageTempsMutex);
  return g_pageTemps.count(name) != 0;
}

// Passes of several servers may write into one folder at once: each
// temporary name is taken exclusively.
int CreatePageTemp(const fs::path& target, fs::path& temp) {
  const std::string stem = "." + target.filename().string() + ".part-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + std::to_string(g_nextPageTemp++);
    temp = target.parent_path() / name;
    EnterPageTemp(name);
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0) return fd;
    const int error = errno;
    ForgetPageTemp(name);
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

// The folder takes no new name from this user (its permission bits, a
// sticky folder, an immutable one); the page itself may still be writable.
bool FolderRefused(int error) { return error == EACCES || error == EPERM; }

bool AllDigits(const std::string& text, std::size_t from, std::size_t to) {
  if (from >= to) return false;
  for (std::size_t i = from; i < to; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

// ".<page>.part-<pid>-<n>" for a page of a template extension; the pid.
bool ParsePageTempName(const std::string& name, pid_t& pid) {
  static const std::string kPart = ".part-";
  if (name.size() < 2 || name[0] != '.') return false;
  const std::size_t counter = name.rfind('-');
  if (counter == std::string::npos || counter == 0 || !AllDigits(name, counter + 1, name.size()) ||
      name.size() - counter - 1 > 20)
    return false;
  const std::size_t part = name.rfind(kPart, counter - 1);
  if (part == std::string::npos || part < 2) return false;
  const std::size_t pidFrom = part + kPart.size();
  if (pidFrom >= counter || !AllDigits(name, pidFrom, counter) || counter - pidFrom > 10) return false;
  const long long value = std::stoll(name.substr(pidFrom, counter - pidFrom));
  if (value < 1 || value > INT_MAX) return false;
  const std::string page = name.substr(1, part - 1);
  bool templatePage = false;
  for (const char* ext : WebOutputPass::kExtensions) templatePage = templatePage || WebOutputPass::HasExtension(page, ext);
  if (!templatePage) return false;
  pid = static_cast<pid_t>(value);
  return true;
}

// Whether the writer named by a temporary may still be writing it.
bool PageWriterMayLive(const std::string& name, pid_t pid) {
  // Ours by the pid, but not among ours: an earlier process had our pid.
  if (pid == getpid()) return IsOurPageTemp(name);
  // EPERM: a process of another user has the pid by now.
  return kill(pid, 0) == 0;
}

}  // namespace

PageFile::PageFile(const fs::path& page) : m_target(page) {
  std::error_code ec;
  if (fs::is_symlink(page, ec)) {
    const fs::path resolved = fs::weakly_canonical(page, ec);
    if (!ec) {
      m_target = resolved;
      m_linked = true;
    }
  }
  struct stat st {};
  const bool exists = stat(m_target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    m_error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return;
  }
  const int fd = CreatePageTemp(m_target, m_temp);
  if (fd < 0) {
    m_error = errno;
    m_temp.clear();
    if (!FolderRefused(m_error)) return;
    // Opened, not emptied: the page stays as it is until the whole text is
    // there to take its place.
    win::RegularFile inPlace(m_target.string(), O_WRONLY | O_CREAT);
    if (!inPlace.Ok()) {
      if (inPlace.Why() == win::RegularFile::Problem::NotRegular) m_error = EINVAL;
      else if (inPlace.Error() != 0) m_error = inPlace.Error();
      return;
    }
    m_stream = std::tmpfile();
    if (!m_stream) {
      m_error = errno;
      return;
    }
    m_page = inPlace.Release();
    m_error = 0;
    return;
  }
  // The page keeps the permissions it was given (a web server may need them).
  if (exists) fchmod(fd, st.st_mode & 07777);
  m_stream = fdopen(fd, "w+b");
  if (!m_stream) {
    m_error = errno;
    close(fd);
    unlink(m_temp.c_str());
    ForgetPageTemp(m_temp.filename().string());
    m_temp.clear();
  }
}

PageFile::~PageFile() {
  if (m_page >= 0) close(m_page);
  if (m_stream) std::fclose(m_stream);
  if (m_temp.empty()) return;
  if (!m_published) unlink(m_temp.c_str());
  ForgetPageTemp(m_temp.filename().string());
}

bool PageFile::Publish() {
  if (!m_stream) return false;
  if (std::fflush(m_stream) != 0) {
    m_error = errno;
    return false;
  }
  if (std::ferror(m_stream)) {
    m_error = EIO;
    return false;
  }
  if (m_page >= 0) {
    if (!WriteInPlace(m_page)) return false;
    m_published = true;
    return true;
  }
  if (std::rename(m_temp.c_str(), m_target.c_str()) == 0) {
    m_published = true;
    return true;
  }
  m_error = errno;
  // A sticky folder (as /tmp is) takes our temporary but not its rename over
  // a page of another owner that this user may write.
  if (!FolderRefused(m_error)) return false;
  win::RegularFile inPlace(m_target.string(), O_WRONLY);
  if (!inPlace.Ok()) return false;
  const int page = inPlace.Release();
  const bool written = WriteInPlace(page);
  close(page);
  if (!written) return false;
  unlink(m_temp.c_str());
  m_published = true;
  return true;
}

bool PageFile::WriteInPlace(int page) {
  const int from = fileno(m_stream);
  struct stat made {}, old {};
  if (fstat(from, &made) != 0 || fstat(page, &old) != 0) {
    m_error = errno;
    return false;
  }
  const off_t size = made.st_size;
  // Room first: a full disk or quota found now leaves the page as it was.
  // A file system without fallocate is written straight away.
  if (size > 0 && fallocate(page, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && (errno == ENOSPC || errno == EDQUOT)) {
    m_error = errno;
    if (ftruncate(page, old.st_size) != 0) {
      // Only the room taken past its end is not given back.
    }
    return false;
  }
  // Written over from the start and cut to size after: the page is never
  // seen empty.
  char buffer[64 * 1024];
  for (off_t at = 0; at < size;) {
    const ssize_t got = pread(from, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      m_error = got < 0 ? errno : EIO;
      return false;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = pwrite(page, buffer + done, static_cast<std::size_t>(got - done), at + done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        m_error = put < 0 ? errno : EIO;
        return false;
      }
      done += put;
      m_pageChanged = true;
    }
    at += got;
  }
  if (ftruncate(page, size) != 0) {
    m_error = errno;
    return false;
  }
  m_pageChanged = false;
  return true;
}

std::vector<PageFile::Leftover> PageFile::RemoveLeftovers(const fs::path& folder,
                                                          const std::function<bool()>& stopped) {
  std::vector<Leftover> failed;
  const std::time_t now = std::time(nullptr);
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (stopped && stopped()) break;
    const std::string name = it->path().filename().string();
    pid_t writer = 0;
    if (!ParsePageTempName(name, writer)) continue;
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
    if (writer == getpid() && IsOurPageTemp(name)) continue;
    const std::time_t untouched = now - st.st_mtime;
    if (untouched < kLeftAloneSeconds) continue;
    if (untouched < kAbandonedSeconds && PageWriterMayLive(name, writer)) continue;
    if (unlink(it->path().c_str()) != 0 && errno != ENOENT) failed.push_back({it->path(), errno});
  }
  return failed;
}
