/*
 * Opens a path only when it names a regular file. The name is checked with stat before the open,
 * so a name already known to be something else is refused without opening it, and the open
 * descriptor is checked again with fstat. Every failure goes through Fail, which closes the
 * descriptor and keeps the problem and errno; after that, ReadAll and Probe return the kept
 * problem without reading. ReadAll reads in 64 KiB pieces up to a caller's bound, and
 * OpenRegularFileEmptied builds an emptied read-write stream from the descriptor that Release
 * hands over.
 */
#include "win/regularfile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

// Gives a phrase for messages about a stat mode; a mode that matches none of the tests gives the
// last phrase.
const char* FileKind(unsigned mode) {
  if (S_ISREG(mode)) return "a file";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "not a regular file";
}

namespace {

constexpr std::size_t kPiece = 64 * 1024;

}  // namespace

RegularFile::RegularFile(const std::string& path, int flags) {
  // Looked at before the open: opening a device may already do something
  // (a tape rewinds, a terminal becomes ours).
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    m_kind = FileKind(st.st_mode);
    Fail(Problem::NotRegular, 0);
    return;
  }
  // O_NONBLOCK keeps a FIFO swapped in after the stat from blocking the open, and O_NOCTTY keeps a
  // terminal from becoming the controlling one; the fstat below then refuses such a descriptor.
  m_fd = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
  if (m_fd < 0) {
    const int e = errno;
    // ENOENT and ENOTDIR mean nothing is at the path; any other errno counts as unreadable and is
    // kept with its code.
    Fail(e == ENOENT || e == ENOTDIR ? Problem::NotFound : Problem::Unreadable, e);
    return;
  }
  // The name may have changed since the look.
  if (fstat(m_fd, &st) != 0) {
    Fail(Problem::Unreadable, errno);
  } else if (!S_ISREG(st.st_mode)) {
    m_kind = FileKind(st.st_mode);
    Fail(Problem::NotRegular, 0);
  } else {
    m_size = static_cast<std::uint64_t>(st.st_size);
  }
}

RegularFile::~RegularFile() {
  if (m_fd >= 0) close(m_fd);
}

// Leaves the descriptor at -1 so the destructor and later calls see the failure; it returns the
// problem so callers can write return Fail(...).
RegularFile::Problem RegularFile::Fail(Problem problem, int error) {
  if (m_fd >= 0) close(m_fd);
  m_fd = -1;
  m_problem = problem;
  m_error = error;
  return problem;
}

RegularFile::Problem RegularFile::ReadAll(std::size_t maxBytes, std::string& content,
                                          const std::function<bool()>& stopped) {
  content.clear();
  if (m_fd < 0) return m_problem;
  // m_size comes from the constructor's fstat, so a file already over the bound is refused before
  // any read; for example, a 100-byte file with maxBytes 50 gives TooLarge.
  if (m_size > maxBytes) return Fail(Problem::TooLarge, 0);
  content.reserve(static_cast<std::size_t>(m_size));
  char piece[kPiece];
  for (;;) {
    // Polled before each piece, so a stop takes effect within one 64 KiB read, and the partial
    // content is dropped.
    if (stopped && stopped()) {
      content.clear();
      return Fail(Problem::Stopped, 0);
    }
    const ssize_t n = read(m_fd, piece, sizeof piece);
    // A read of 0 is end of file; content then holds every byte read, even if the file shrank
    // after the fstat.
    if (n == 0) return Problem::None;
    if (n < 0) {
      if (errno == EINTR) continue;
      content.clear();
      return Fail(Problem::Unreadable, errno);
    }
    // A file that grows while it is read is held to the same bound.
    if (content.size() + static_cast<std::size_t>(n) > maxBytes) {
      content.clear();
      // Also frees the capacity reserved from the file's size.
      content.shrink_to_fit();
      return Fail(Problem::TooLarge, 0);
    }
    content.append(piece, static_cast<std::size_t>(n));
  }
}

// Reads one byte to learn whether the descriptor can really be read; this moves the offset by that
// byte, and end of file counts as success.
RegularFile::Problem RegularFile::Probe() {
  if (m_fd < 0) return m_problem;
  char byte;
  ssize_t n;
  do n = read(m_fd, &byte, 1);
  while (n < 0 && errno == EINTR);
  if (n < 0) return Fail(Problem::Unreadable, errno);
  return Problem::None;
}

// After this the destructor no longer closes the descriptor; the caller owns it.
int RegularFile::Release() {
  const int fd = m_fd;
  m_fd = -1;
  return fd;
}

std::FILE* OpenRegularFileEmptied(const std::string& path) {
  RegularFile file(path, O_RDWR | O_CREAT);
  if (!file.Ok()) return nullptr;
  const int fd = file.Release();
  // Truncation happens only after the constructor confirmed a regular file; if it or fdopen fails,
  // the descriptor is closed and nullptr returned.
  std::FILE* stream = ftruncate(fd, 0) == 0 ? fdopen(fd, "w+b") : nullptr;
  if (!stream) close(fd);
  return stream;
}

}  // namespace win
