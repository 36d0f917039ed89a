#include "RegPlayback.h"

#include "RegCheckStop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <new>

namespace win::detail {

namespace {

constexpr const char* kVfsName = "ravensight-memory";

// The files of the VFS: the images by name, and nameless temporaries.
using Bytes = std::string;
struct Files {
  std::mutex lock;
  std::map<std::string, std::shared_ptr<Bytes>> named;
};
// Never destroyed: the VFS stays registered for the process's life.
Files& TheFiles() {
  static Files* files = new Files;
  return *files;
}

struct MemoryFile {
  sqlite3_file base;
  std::shared_ptr<Bytes> bytes;
};

Bytes& Of(sqlite3_file* f) { return *reinterpret_cast<MemoryFile*>(f)->bytes; }

int Close(sqlite3_file* f) {
  reinterpret_cast<MemoryFile*>(f)->~MemoryFile();
  return SQLITE_OK;
}

int Read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  const Bytes& b = Of(f);
  const auto at = static_cast<std::size_t>(offset);
  const std::size_t have = at < b.size() ? std::min(b.size() - at, static_cast<std::size_t>(amount)) : 0;
  if (have) std::memcpy(out, b.data() + at, have);
  if (have == static_cast<std::size_t>(amount)) return SQLITE_OK;
  std::memset(static_cast<char*>(out) + have, 0, static_cast<std::size_t>(amount) - have);
  return SQLITE_IOERR_SHORT_READ;
}

int Write(sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
  Bytes& b = Of(f);
  const auto at = static_cast<std::size_t>(offset);
  try {
    if (b.size() < at + static_cast<std::size_t>(amount)) b.resize(at + static_cast<std::size_t>(amount));
  } catch (const std::bad_alloc&) {
    return SQLITE_IOERR_WRITE;
  }
  std::memcpy(b.data() + at, in, static_cast<std::size_t>(amount));
  return SQLITE_OK;
}

int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  Bytes& b = Of(f);
  if (static_cast<std::size_t>(size) < b.size()) b.resize(static_cast<std::size_t>(size));
  return SQLITE_OK;
}

int Sync(sqlite3_file*, int) { return SQLITE_OK; }

int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  *size = static_cast<sqlite3_int64>(Of(f).size());
  return SQLITE_OK;
}

// One process's connections only, one at a time: nothing to lock.
int Lock(sqlite3_file*, int) { return SQLITE_OK; }
int CheckReservedLock(sqlite3_file*, int* out) {
  *out = 0;
  return SQLITE_OK;
}
int FileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int SectorSize(sqlite3_file*) { return 4096; }
int DeviceCharacteristics(sqlite3_file*) { return 0; }

// Version 1: no shared memory, so no log; a file kept with one is not
// played back here.
const sqlite3_io_methods kMethods = [] {
  sqlite3_io_methods m{};
  m.iVersion = 1;
  m.xClose = Close;
  m.xRead = Read;
  m.xWrite = Write;
  m.xTruncate = Truncate;
  m.xSync = Sync;
  m.xFileSize = FileSize;
  m.xLock = Lock;
  m.xUnlock = Lock;
  m.xCheckReservedLock = CheckReservedLock;
  m.xFileControl = FileControl;
  m.xSectorSize = SectorSize;
  m.xDeviceCharacteristics = DeviceCharacteristics;
  return m;
}();

sqlite3_vfs* Default() { return sqlite3_vfs_find(nullptr); }

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
  std::shared_ptr<Bytes> bytes;
  if (name) {
    Files& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    auto it = files.named.find(name);
    if (it == files.named.end() && !(flags & SQLITE_OPEN_CREATE)) return SQLITE_CANTOPEN;
    if (it == files.named.end()) it = files.named.emplace(name, std::make_shared<Bytes>()).first;
    bytes = it->second;
  } else {
    bytes = std::make_shared<Bytes>();
  }
  auto* file = new (f) MemoryFile;
  file->base.pMethods = &kMethods;
  file->bytes = std::move(bytes);
  if (outFlags) *outFlags = flags;
  return SQLITE_OK;
}

int Delete(sqlite3_vfs*, const char* name, int) {
  Files& files = TheFiles();
  std::lock_guard<std::mutex> guard(files.lock);
  files.named.erase(name);
  return SQLITE_OK;
}

// A name not of ours (a super-journal a journal names) is asked of the disk.
int Access(sqlite3_vfs*, const char* name, int flags, int* out) {
  {
    Files& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    auto it = files.named.find(name);
    if (it != files.named.end()) {
      *out = 1;
      return SQLITE_OK;
    }
  }
  return Default()->xAccess(Default(), name, flags, out);
}

int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
  if (static_cast<int>(std::strlen(name)) >= size) return SQLITE_CANTOPEN;
  std::strcpy(out, name);
  return SQLITE_OK;
}

int Randomness(sqlite3_vfs*, int size, char* out) { return Default()->xRandomness(Default(), size, out); }
int Sleep(sqlite3_vfs*, int micros) { return Default()->xSleep(Default(), micros); }
int CurrentTime(sqlite3_vfs*, double* now) { return Default()->xCurrentTime(Default(), now); }
int LastError(sqlite3_vfs*, int size, char* out) { return Default()->xGetLastError(Default(), size, out); }

sqlite3_vfs* Registered() {
  static sqlite3_vfs* vfs = [] {
    auto* v = new sqlite3_vfs{};
    v->iVersion = 1;
    v->szOsFile = sizeof(MemoryFile);
    v->mxPathname = 512;
    v->zName = kVfsName;
    v->xOpen = Open;
    v->xDelete = Delete;
    v->xAccess = Access;
    v->xFullPathname = FullPathname;
    v->xRandomness = Randomness;
    v->xSleep = Sleep;
    v->xCurrentTime = CurrentTime;
    v->xGetLastError = LastError;
    sqlite3_vfs_register(v, 0);
    return v;
  }();
  return vfs;
}

std::atomic<std::size_t> maxBytes{PlayedBackImage::kMaxBytes};

enum class Loaded { Whole, None, TooLarge };

// The whole of a regular file, when it and what is read already fit (None:
// no such file, or an empty one).
Loaded ReadAll(const std::string& path, std::string& out, std::size_t already) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return Loaded::None;
  const auto size = static_cast<std::size_t>(st.st_size);
  const std::size_t cap = PlayedBackImage::MaxBytes();
  if (already > cap || size > cap - already) return Loaded::TooLarge;
  std::ifstream in(path, std::ios::binary);
  try {
    out.resize(size);
  } catch (const std::bad_alloc&) {
    return Loaded::TooLarge;
  }
  in.read(out.data(), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(in.gcount()));
  return out.empty() ? Loaded::None : Loaded::Whole;
}

// Whether SQLite would play the journal beside path back as it opens the
// file: one that holds nothing to undo (none, empty, its first byte zeroed
// as a writer leaves it when done, or naming a super-journal that is gone)
// is not read, counted or played back. A RESERVED lock is not asked: a
// writer elsewhere may end without finishing, leaving it hot.
bool HotJournal(const std::string& path) {
  // Opened without waiting and checked on the descriptor: a path that may be
  // a FIFO or be changed meanwhile.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  char first = 0;
  if (pread(fd, &first, 1, 0) != 1 || first == 0) return false;
  // A super-journal's name, as SQLite reads it from the journal's end: its
  // length, a checksum of its bytes and the journal's magic.
  static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  constexpr std::uint32_t kMaxName = 512;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  unsigned char tail[16];
  if (size < 16 || pread(fd, tail, 16, static_cast<off_t>(size - 16)) != 16 || std::memcmp(tail + 8, kMagic, 8) != 0)
    return true;
  const auto word = [&tail](int at) {
    return std::uint32_t{tail[at]} << 24 | std::uint32_t{tail[at + 1]} << 16 | std::uint32_t{tail[at + 2]} << 8 |
           tail[at + 3];
  };
  const std::uint32_t length = word(0);
  std::uint32_t sum = word(4);
  if (length == 0 || length >= kMaxName + 1 || length > size - 16) return true;
  std::string name(length, '\0');
  if (pread(fd, name.data(), length, static_cast<off_t>(size - 16 - length)) != static_cast<ssize_t>(length)) return true;
  for (const char c : name) sum -= static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(c)));
  if (sum != 0 || name[0] == '\0') return true;
  name.resize(std::strlen(name.c_str()));
  return access(name.c_str(), F_OK) == 0;
}

}  // namespace

const char* PlayedBackImage::Vfs() { return Registered()->zName; }

std::size_t PlayedBackImage::MaxBytes() { return maxBytes.load(std::memory_order_relaxed); }

void PlayedBackImage::SetMaxBytes(std::size_t bytes) { maxBytes.store(bytes, std::memory_order_relaxed); }

PlayedBackImage::PlayedBackImage(const std::string& path) {
  auto file = std::make_shared<Bytes>();
  auto journal = std::make_shared<Bytes>();
  auto log = std::make_shared<Bytes>();
  if (!HotJournal(path + "-journal")) return;
  Loaded read = ReadAll(path + "-journal", *journal, 0);
  if (read == Loaded::Whole) read = ReadAll(path, *file, journal->size());
  // A file whose header says it is kept with the log is read with its log.
  if (read == Loaded::Whole) {
    struct stat logFile {};
    const Loaded logRead = ReadAll(path + "-wal", *log, journal->size() + file->size());
    if (logRead == Loaded::TooLarge) read = Loaded::TooLarge;
    else if (logRead == Loaded::None && lstat((path + "-wal").c_str(), &logFile) == 0 && logFile.st_size > 0) return;
  }
  // Too large to hold, the two would be played back into the file by the
  // writer's connection, as SQLite does: the check goes no further.
  if (read == Loaded::TooLarge) {
    m_tooLarge = true;
    for (const char* suffix : {"", "-journal", "-wal"}) {
      struct stat st {};
      if (lstat((path + suffix).c_str(), &st) == 0 && S_ISREG(st.st_mode)) m_bytes += static_cast<std::size_t>(st.st_size);
    }
  }
  if (read != Loaded::Whole) return;
  static std::atomic<unsigned> next{0};
  m_name = "/played-back-" + std::to_string(++next) + "/registry.db";
  {
    Files& files = TheFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    files.named[m_name] = std::move(file);
    files.named[m_name + "-journal"] = std::move(journal);
    if (!log->empty()) files.named[m_name + "-wal"] = std::move(log);
  }
  sqlite3* db = nullptr;
  // The first read of a connection that may write plays the journal back
  // (without shared memory, a log is read in exclusive locking).
  if (sqlite3_open_v2(m_name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, Vfs()) == SQLITE_OK) {
    const StopAtQuit stoppable(db);
    const int rc = sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE; PRAGMA user_version", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
      m_path = m_name;
    } else if ((rc & 0xFF) != SQLITE_NOMEM && (rc & 0xFF) != SQLITE_INTERRUPT) {
      // In memory no disk or lock is met: what the file and journal hold
      // does not play back (a file cut short, a torn journal). The check
      // tells that, instead of leaving the writer's connection to play the
      // journal into the file before any verdict.
      m_failed = rc;
      m_words = sqlite3_errmsg(db);
    }
  }
  sqlite3_close_v2(db);
}

PlayedBackImage::~PlayedBackImage() {
  if (m_name.empty()) return;
  Files& files = TheFiles();
  std::lock_guard<std::mutex> guard(files.lock);
  for (const char* suffix : {"", "-journal", "-wal"}) files.named.erase(m_name + suffix);
}

}  // namespace win::detail
