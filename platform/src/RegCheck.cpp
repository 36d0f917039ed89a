// RegCheckStore: why the settings store cannot be used, told once at start-up
// instead of every later save failing without a word.
//
// - RegCheckStore() (the program calls it at start-up, before anything writes)
//   opens the file afresh, reads every page and compares every index with its
//   table (PRAGMA integrity_check: an index entry that no row matches would
//   hide that row from reads, and a migration over it would change the store
//   without marking it done; on a read-only connection to the file as it is
//   once it is made private, since the writer's connection switches a file to
//   its log before anything reads it), takes the write lock, makes the writes
//   the program makes (a key created under the root, a value written into it,
//   the key deleted, each using the ids' counter in sqlite_sequence) and rolls
//   them back: a read whole cannot see damage that only a write meets, such as
//   that table declared with one column, which fails every insert with
//   SQLITE_CORRUPT while every read works, or a table whose columns are not as
//   our schema makes them. It also reads every row of both tables with every
//   column the registry's reads take (RegConnection::ReadAll): a table whose
//   text names another column (datx for data) passes the integrity check, yet
//   no value of it reads, and is damaged. So is a file whose header SQLite
//   refuses for its version or format (write or read version past 2, schema
//   format past 4), told in our words, not as a file that cannot be written or
//   in SQLite's. Where the writer's connection would itself write to the file
//   as it opens (a file kept without a log, an older schema), those writes and
//   the schema are tried first on a copy of the file in memory
//   (sqlite3_serialize), so that nothing is written before the verdict; a store
//   kept with its log, of the current schema, is tried in place (a transaction
//   rolled back puts nothing in the log). A newer program's file is not
//   switched to the log by any connection: its version is read first. A
//   rollback journal left beside a file kept without a log (a writer that
//   stopped halfway) must be played back before the file can be read as it will
//   be, which a read-only connection cannot do and the writer's connection does
//   by writing the file: the file and its journal are read into memory and
//   played back there by SQLite (only a journal SQLite would play back: one
//   that is not empty, whose first byte is not zero and that names no
//   super-journal that is gone; any other holds no change to undo and is not
//   read, counted against the cap or played back, at any size; a RESERVED lock
//   is not asked, since a writer elsewhere may end without finishing), through
//   a file layer of our own that keeps both in memory (RegPlayback.cpp; a file
//   whose header says it is kept with the log is read with its -wal too, the
//   log's index in the connection's own memory), then read and tried in place,
//   so that a kill at any moment leaves no copy of the store on disk (the store
//   of 100,000 servers is 120 MB; the check's peak is its size and the
//   journal's, see bench/README.md). Past 1 GB together
//   (PlayedBackImage::kMaxBytes; tests lower it with RegSetCheckMemoryCap) the
//   store is not opened at all, since the writer's connection would play the
//   journal into the file before anything read it: the check says TooLarge (the
//   two files' size), every call fails until RegCloseStore as after Damaged,
//   and both files are left as they are; the help gives the sqlite3 command
//   that plays the journal back for a user who wants it. It looks for room for
//   a commit on the disk (64 KB, statvfs; root may use the reserved blocks),
//   committing nothing (a start that changes nothing writes nothing), and says
//   what keeps the store from being read or saved: a folder, device or link to
//   no file in the file's place, a side file that is no file, a damaged file
//   (not a store, cut short, broken pages, an index that disagrees with its
//   table, an older schema that cannot be brought up to date), a store of a
//   newer schema, a file or folder that cannot be written, a file damaged where
//   the writes go (WritesRefused: read, never written), a file that cannot be
//   read, a full disk, a log whose changes cannot be read (a read-only disk
//   where no -shm can be made beside a non-empty -wal), a file and journal too
//   large to check (TooLarge). detail holds SQLite's or the system's words on
//   one line (OneLine, win/text.h: integrity_check lists its faults one a
//   line). readable tells whether what the store holds can be read at all:
//   false whenever no connection opens it (a full disk where the -shm cannot
//   grow, that log), and the start-up's message then says the program starts
//   without it, with what the user can do. After a damaged file (or one too
//   large to check) every call fails with ERROR_REGISTRY_IO_FAILED until
//   RegCloseStore, so that the file is never written or "repaired"; after a
//   file damaged where the writes go the store is opened only for reading until
//   then; the others fail by themselves. A quit stops the check (BeginShutdown,
//   which the program's termination handler and its quit make): a thread of the
//   check (RegCheckStop.cpp) wakes at the request and interrupts the check's
//   connections (sqlite3_interrupt, every 10 ms until the check ends, since an
//   interrupt between two statements is forgotten), and the check's waits for
//   its turn at the store and for a writer elsewhere give up. The verdict is
//   then Stopped (unless every step was made: sound, damage found or too large
//   to check, which stand, and a sound store takes the quit's writes): nothing
//   was written, the check's connection closes without folding a log that holds
//   anything, every registry call fails until RegCloseStore (the quit's writes
//   are skipped; no connection for reading is opened, which would leave the
//   log's files beside the file), and nothing is remembered past it: the next
//   start checks again. The start-up tells nothing of it. The program starts it
//   with RegCheckStoreInBackground() (a store of 100,000 servers, 120 MB, takes
//   about 1.5 s of CPU, a third of it reading the pages; see bench/README.md):
//   reads go on meanwhile, while every write transaction and every RegStateMark
//   waits for the check's end (a damaged store gives no mark); RegCheckStore()
//   then collects its result. A reader's new connection writes too when it
//   opens a file that is new, kept without a log (switched to it) or of an
//   older schema (brought up to it): while the check runs, such a connection
//   waits for the verdict (the file's header tells, read through SQLite's file
//   layer), and one to a store kept with its log, of the current schema, opens
//   at once. The connection's way of opening is chosen under the pool's lock
//   from one state of the check and its refusal: RegCheckStoreInBackground
//   marks the check running there before it returns, and the check's end clears
//   that together with the refusal it ends in (RegStore::Refuse, RefuseWrites,
//   CheckEnds), so no connection opens as a writer would on a file whose
//   verdict is not in or is a refusal, however the threads are timed; one
//   opened meanwhile without writing, to a file refused since, is closed unread
//   (RegSetOpeningHook lets a test end the check in that gap). The check's
//   whole read holds no turn of the openers. A connection that closes while the
//   check runs, or that was opened to a file found damaged, does not fold the
//   log into the file (SQLite does that as the last connection closes): the
//   file and its log stay as they are.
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
