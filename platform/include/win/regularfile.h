// Files a user names (web templates, the style file, pages written over,
// sounds): only a regular file is used. Anything else (a folder, a FIFO, a
// device, a socket) is refused before it is opened, and again after the
// open in case the name changed in between; the open itself never waits
// (O_NONBLOCK), so a FIFO cannot hold the caller. What is read is bounded in
// size and can stop part way at the caller's request.
//
// A path a user gives (a web template, the style file, a page written over, a
// sound) may name a named pipe, a device, a link to /dev/zero or a folder:
// opened plainly, a pipe blocks the open until a writer comes, and a device
// never ends. RegularFile looks at the name with stat first (opening a device
// can already act), opens it with O_NONBLOCK | O_CLOEXEC | O_NOCTTY so that the
// open itself never waits, and checks again with fstat (the name may have
// changed); anything but a regular file is refused with what it is ("a named
// pipe", "a device", "a folder", "a socket"). ReadAll reads 64 KB pieces up to
// a bound given by the caller (a file larger than the bound, or one that grows
// past it while it is read, is refused whole) and asks the caller's stop before
// each piece. OpenRegularFileEmptied opens a file to be written over (a web
// page) the same way, made when missing, as a stdio stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include <fcntl.h>

namespace win {

// What a file of this mode is, as a message says it: "a folder", "a named
// pipe", "a device", "a socket", "a link", "a file".
const char* FileKind(unsigned mode);

class RegularFile {
 public:
  enum class Problem { None, NotFound, NotRegular, TooLarge, Unreadable, Stopped };

  // Opens path with flags (O_RDONLY; O_RDWR | O_CREAT to write a file that
  // may not exist yet, mode 0666 less the umask). O_NONBLOCK and O_CLOEXEC
  // are added.
  explicit RegularFile(const std::string& path, int flags = O_RDONLY);
  ~RegularFile();
  RegularFile(const RegularFile&) = delete;
  RegularFile& operator=(const RegularFile&) = delete;

  bool Ok() const { return m_fd >= 0; }
  Problem Why() const { return m_problem; }
  // errno of a failed open or read.
  int Error() const { return m_error; }
  // What a refused non-regular file is: "a folder", "a named pipe", ...
  const char* Kind() const { return m_kind; }
  std::uint64_t Size() const { return m_size; }

  // Reads the rest of the file into content; TooLarge (content left empty)
  // when it holds more than maxBytes, also when it grows while it is read.
  // `stopped` is asked before each piece; Stopped when it says so.
  Problem ReadAll(std::size_t maxBytes, std::string& content, const std::function<bool()>& stopped = {});
  // Reads at most one byte: whether the file can be read at all.
  Problem Probe();
  // Hands the descriptor over (still O_NONBLOCK); the object keeps none.
  int Release();

 private:
  Problem Fail(Problem problem, int error);

  int m_fd = -1;
  Problem m_problem = Problem::None;
  int m_error = 0;
  const char* m_kind = "";
  std::uint64_t m_size = 0;
};

// The regular file at path (made when missing) emptied and open for
// reading and writing; null when the name is no regular file or it cannot
// be opened or emptied.
std::FILE* OpenRegularFileEmptied(const std::string& path);

}  // namespace win
