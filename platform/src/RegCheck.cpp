// RegCheckStore: why the settings store cannot be used, told once at start-up
// instead of every later save failing without a word.
#include "RegCheckStop.h"
#include "RegConnection.h"
#include "RegFile.h"
#include "RegPlayback.h"
#include "RegStore.h"
#include "win/codemark.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/sync.h"
#include "win/text.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace win {

namespace {

using detail::RegConnection;
using detail::StopAtQuit;

std::wstring Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return Utf8ToWide(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

StoreCheck FromErrno(int error) {
  switch (error) {
    case EROFS:
    case EACCES:
    case EPERM:
      return {StoreProblem::ReadOnly, Utf8ToWide(std::strerror(error))};
    case ENOSPC:
    case EDQUOT:
      return {StoreProblem::Full, Utf8ToWide(std::strerror(error))};
    default:
      return {StoreProblem::Other, error ? Utf8ToWide(std::strerror(error)) : std::wstring()};
  }
}

StoreCheck FromSqlite(int code, sqlite3* db, int systemError) {
  std::wstring detail = Utf8ToWide(db ? sqlite3_errmsg(db) : sqlite3_errstr(code));
  // A full disk fails the shared-memory file's growth or a sync, which
  // SQLite calls an I/O error.
  if ((code & 0xFF) == SQLITE_IOERR && (systemError == ENOSPC || systemError == EDQUOT))
    return {StoreProblem::Full, detail};
  switch (code & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return {StoreProblem::Damaged, detail};
    case SQLITE_READONLY:
      return {StoreProblem::ReadOnly, detail};
    case SQLITE_FULL:
      return {StoreProblem::Full, detail};
    default:
      return {StoreProblem::Other, detail};
  }
}

// Whether the disk of the folder has room for a commit's log frames (a few
// pages each), as this user may use it (root may use the reserved blocks).
bool RoomForACommit(const std::string& folder) {
  constexpr unsigned long long kRoom = 64 * 1024;
  struct statvfs disk {};
  if (statvfs(folder.c_str(), &disk) != 0) return true;  // nothing known: the saves will tell
  const unsigned long long blocks = geteuid() == 0 ? disk.f_bfree : disk.f_bavail;
  return blocks * disk.f_frsize >= kRoom;
}

// Why the store could not be opened at all.
StoreCheck OpenFailure(const std::string& path, const RegConnection::Failure& why) {
  if (why.newer) return {StoreProblem::Newer, {}};
  // A file that can be read at all is opened for reading if it cannot be written.
  if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), R_OK) != 0)
    return {StoreProblem::Unreadable, Utf8ToWide(std::strerror(errno))};
  if (access(WideToUtf8(Folder(path)).c_str(), W_OK) != 0 && errno != ENOENT) {
    const int error = errno;
    // A reader of a log needs the shared-memory file beside it, which cannot
    // be made here: the changes in the log cannot be read.
    struct stat log {};
    if (stat((path + "-wal").c_str(), &log) == 0 && log.st_size > 0 && access((path + "-shm").c_str(), F_OK) != 0)
      return {StoreProblem::LogUnreadable, Utf8ToWide(std::strerror(error))};
    return FromErrno(error);
  }
  return why.sqlite != SQLITE_OK ? FromSqlite(why.sqlite, nullptr, why.error) : FromErrno(why.error);
}

// An amount of bytes as a person reads it.
std::wstring Amount(std::size_t bytes) {
  constexpr std::size_t kMb = std::size_t{1} << 20;
  if (bytes >= kMb) return std::to_wstring((bytes + kMb - 1) / kMb) + L" MB";
  return std::to_wstring((bytes + 1023) / 1024) + L" KB";
}

// `place` is what is in the file's place: its side files are looked for
// where SQLite keeps them.
StoreCheck Check(const std::wstring& file, const detail::StorePlace& place) {
  if (!place.notAFile.empty()) return {StoreProblem::NotAFile, Utf8ToWide(place.notAFile), false};
  const std::string& path = place.path;
  if (const detail::SideFile side = detail::SideNotAFile(path); !side.side.empty()) {
    StoreCheck check{StoreProblem::SideNotAFile, Utf8ToWide(side.sentence), false};
    check.side = Utf8ToWide(side.side);
    check.sideLeadsTo = Utf8ToWide(side.leadsTo);
    return check;
  }

  std::unique_ptr<RegConnection> conn;
  RegConnection::Failure why;
  // Read whole before the connection writes anything to the file.
  const long opened = RegConnection::Open(file, conn, &why, RegConnection::Mode::ReadFirst);
  if (why.stopped) return {StoreProblem::Stopped, {}};
  // Past the cap, or within it where the memory for them could not be had.
  if (why.tooLarge)
    return {StoreProblem::TooLarge,
            Amount(why.tooLarge) + (why.tooLarge > RegCheckMemoryCap()
                                        ? L", more than the " + Amount(RegCheckMemoryCap()) + L" that can be checked"
                                        : std::wstring(L", more than the memory at hand can hold")),
            false};
  if (!why.readWhole.empty() && why.readWhole != "ok") return {StoreProblem::Damaged, Utf8ToWide(why.readWhole), false};
  if (opened != ERROR_SUCCESS) {
    StoreCheck check = OpenFailure(path, why);
    check.readable = false;  // no connection opens it: the program goes on without it
    return check;
  }
  // Tried on a copy: the file reads, but no write of the program will take.
  if (!why.refusesWrites.empty()) {
    conn->KeepLogOnClose();
    return {StoreProblem::WritesRefused, Utf8ToWide(why.refusesWrites)};
  }
  sqlite3* db = conn->Handle();
  const StopAtQuit stoppable(db);
  // Stopped by the quit: the connection closes without folding the log
  // into a file whose check did not end.
  struct KeepLogAtQuit {
    RegConnection& conn;
    ~KeepLogAtQuit() {
      if (IsShuttingDown()) conn.KeepLogOnClose();
    }
  } keepLog{*conn};
  // Read whole already, unless that read could not be made.
  std::string result = why.readWhole;
  int rc = result == "ok" ? SQLITE_OK : RegConnection::Check(db, result);
  if (rc != SQLITE_OK || result != "ok") conn->KeepLogOnClose();  // nothing written into a file not known sound
  if (rc != SQLITE_OK) {
    StoreCheck check = FromSqlite(rc, db, sqlite3_system_errno(db));
    check.readable = false;
    return check;
  }
  if (result != "ok") return {StoreProblem::Damaged, Utf8ToWide(result), false};
  if (sqlite3_db_readonly(db, "main") == 1) {
    if (access(path.c_str(), W_OK) != 0 || access(WideToUtf8(Folder(path)).c_str(), W_OK) != 0)
      return FromErrno(errno);
    return {StoreProblem::ReadOnly, {}};
  }
  // The write lock taken, the program's writes tried and undone, and room
  // on the disk for a commit: what keeps a save from working is told now,
  // and the store is not written (a start that changes nothing commits
  // nothing; the log holds nothing of a transaction that is rolled back).
  rc = conn->Exec("BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    StoreCheck check = FromSqlite(rc, db, sqlite3_system_errno(db));
    conn->Exec("ROLLBACK");
    return check;
  }
  std::string words;
  const int tried = RegConnection::TryWrites(db, words);
  const int systemError = sqlite3_system_errno(db);
  rc = conn->Exec("ROLLBACK");
  if (RegConnection::FileRefuses(tried)) {
    conn->KeepLogOnClose();
    return {StoreProblem::WritesRefused, Utf8ToWide(words)};
  }
  // A key of that name there already (no caller can make one) keeps no
  // write from working.
  if (tried != SQLITE_OK && (tried & 0xFF) != SQLITE_CONSTRAINT) {
    StoreCheck check = FromSqlite(tried, nullptr, systemError);
    check.detail = Utf8ToWide(words);
    return check;
  }
  if (rc != SQLITE_OK) return FromSqlite(rc, db, sqlite3_system_errno(db));
  if (!RoomForACommit(WideToUtf8(Folder(path)))) return {StoreProblem::Full, Utf8ToWide(std::strerror(ENOSPC))};
  return {};
}

StoreCheck CheckAndRefuseDamage() {
  StoreCheck check;
  const std::wstring file = detail::RegStore::File();
  const detail::StorePlace place = detail::PlaceOf(file);
  {
    const detail::QuitWatch watch;
    check = Check(file, place);
  }
  check.linkedTo = Utf8ToWide(place.linkedTo);
  // SQLite's words may run over lines (integrity_check's list of faults).
  check.detail = OneLine(check.detail);
  check.keptAside = detail::TakeKeptAside(check.keptBesideEmptyFile);
  // A quit during the check leaves no verdict but the three that every step
  // reached: sound, damage found, or too large to check. Anything else may be a step cut short
  // (SQLITE_INTERRUPT, a wait given up) and says nothing of the file: every
  // call fails until RegCloseStore, and nothing is remembered past it.
  if (IsShuttingDown() && check.problem != StoreProblem::None && check.problem != StoreProblem::Damaged &&
      check.problem != StoreProblem::TooLarge)
    check = {StoreProblem::Stopped, {}};
  // Stopped: nothing more is opened (a connection for reading would leave
  // the log's files beside the file as it closes).
  if (check.problem == StoreProblem::Damaged || check.problem == StoreProblem::Stopped ||
      check.problem == StoreProblem::TooLarge) {
    detail::RegStore::Refuse();
    check.readable = false;
  }
  else if (check.problem == StoreProblem::WritesRefused) detail::RegStore::RefuseWrites();
  else detail::RegStore::CheckEnds();
  return check;
}

// The check made on a thread of its own while the start-up goes on.
struct Background {
  std::mutex lock;
  std::condition_variable done;
  std::thread thread;
  std::atomic<bool> running{false};
  bool pending = false;  // started, its result not collected yet
  StoreCheck result;
};

// Never destroyed: a check still running at exit keeps it.
Background& TheBackground() {
  static Background* background = new Background;
  return *background;
}

}  // namespace

namespace detail {

void WaitForStoreCheck() {
  Background& b = TheBackground();
  if (!b.running.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> l(b.lock);
  b.done.wait(l, [&b] { return !b.running.load(); });
}

}  // namespace detail

void RegCheckStoreInBackground() {
  Background& b = TheBackground();
  std::unique_lock<std::mutex> guard(b.lock);
  if (b.pending) return;
  b.pending = true;
  b.running = true;
  // Before the caller's first access: its connection waits for the verdict
  // where opening would write.
  detail::RegStore::CheckBegins();
  const auto check = [&b] {
    StoreCheck made = CheckAndRefuseDamage();
    std::lock_guard<std::mutex> done(b.lock);
    b.result = std::move(made);
    b.running.store(false, std::memory_order_release);
    b.done.notify_all();
  };
  const ProgramCode own;
  if (StartThread(b.thread, check, "the settings file is checked before the start goes on")) return;
  guard.unlock();
  check();
}

bool RegCheckingStore() {
  Background& b = TheBackground();
  std::lock_guard<std::mutex> guard(b.lock);
  return b.pending;
}

std::size_t RegCheckMemoryCap() { return detail::PlayedBackImage::MaxBytes(); }

void RegSetCheckMemoryCap(std::size_t bytes) {
  detail::PlayedBackImage::SetMaxBytes(bytes ? bytes : detail::PlayedBackImage::kMaxBytes);
}

StoreCheck RegCheckStore() {
  Background& b = TheBackground();
  std::unique_lock<std::mutex> l(b.lock);
  if (!b.pending) {
    l.unlock();
    return CheckAndRefuseDamage();
  }
  b.done.wait(l, [&b] { return !b.running.load(); });
  b.pending = false;
  std::thread ended = std::move(b.thread);
  StoreCheck check = std::move(b.result);
  l.unlock();
  if (ended.joinable()) ended.join();  // none where the check ran on the caller's thread
  return check;
}

}  // namespace win
