#include "web/PageFile.h"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::atomic<unsigned> g_nextPageTemp{0};

// Passes of several servers may write into one folder at once: each
// temporary name is taken exclusively.
int CreatePageTemp(const fs::path& target, fs::path& temp) {
  const std::string stem = "." + target.filename().string() + ".part-" + std::to_string(getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = target.parent_path() / (stem + std::to_string(g_nextPageTemp++));
    const int fd = open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace

PageFile::PageFile(const fs::path& page) : m_target(page) {
  std::error_code ec;
  if (fs::is_symlink(page, ec)) {
    const fs::path resolved = fs::weakly_canonical(page, ec);
    if (!ec) m_target = resolved;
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
    return;
  }
  // The page keeps the permissions it was given (a web server may need them).
  if (exists) fchmod(fd, st.st_mode & 07777);
  m_stream = fdopen(fd, "w+b");
  if (!m_stream) {
    m_error = errno;
    close(fd);
    unlink(m_temp.c_str());
  }
}

PageFile::~PageFile() {
  if (!m_stream) return;
  std::fclose(m_stream);
  if (!m_published) unlink(m_temp.c_str());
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
  if (std::rename(m_temp.c_str(), m_target.c_str()) != 0) {
    m_error = errno;
    return false;
  }
  m_published = true;
  return true;
}
