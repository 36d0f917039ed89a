#include "RegConnection.h"

#include "RegCheckStop.h"
#include "RegFile.h"
#include "RegPlayback.h"
#include "win/registry.h"
#include "win/shutdown.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <thread>

namespace win::detail {

namespace {

// Writers of other threads and processes wait this long for one another.
constexpr int kBusyTimeoutMs = 60000;
// Folding the log at the end waits this long for another connection's reader.
constexpr int kFoldWaitMs = 200;
constexpr int kSchemaVersion = 1;

const char* const kSchema =
    // Row 0 is HKEY_CURRENT_USER. AUTOINCREMENT: a deleted key's id is never
    // given again, so a handle left on it cannot reach a newer key.
    "CREATE TABLE IF NOT EXISTS reg_key("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER REFERENCES reg_key(id),"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  UNIQUE(parent, fold));"
    "INSERT OR IGNORE INTO reg_key(id, parent, name, fold) VALUES(0, NULL, '', '');"
    // Values enumerate by id, which is their creation order.
    "CREATE TABLE IF NOT EXISTS reg_value("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  key INTEGER NOT NULL REFERENCES reg_key(id) ON DELETE CASCADE,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  UNIQUE(key, fold));"
    "CREATE INDEX IF NOT EXISTS reg_value_order ON reg_value(key, id);"
    "PRAGMA user_version = 1;";

int RunSql(sqlite3* db, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

int UserVersion(sqlite3* db, int& version) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      version = sqlite3_column_int(s, 0);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(s);
  return rc;
}

int EnsureSchema(sqlite3* db, bool& newer) {
  int version = 0;
  int rc = UserVersion(db, version);
  if (rc != SQLITE_OK || version == kSchemaVersion) return rc;
  newer = version > kSchemaVersion;
  if (newer) return SQLITE_CANTOPEN;  // written by a newer program
  if ((rc = RunSql(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return rc;
  rc = RunSql(db, kSchema);
  if (rc == SQLITE_OK) rc = RunSql(db, "COMMIT");
  if (rc != SQLITE_OK) RunSql(db, "ROLLBACK");
  return rc;
}

// A writer of another program may hold the file while it commits (the
// schema, or a checkpoint): wait for it as the busy handler would.
template <typename Step>
int RetryWhileBusy(Step step) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
  int rc = step();
  while (((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    rc = step();
  }
  return rc;
}

// What every connection sets. WAL lets readers go on while one writer
// commits; FULL syncs the log at every commit, so a write that returned
// survives a power loss too, not only a crash of the program. The savepoints'
// journals of a long transaction stay in memory instead of a temporary file
// written page by page; they are never needed after a crash.
constexpr const char* kWriterSettings =
    "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY;";
constexpr const char* kReaderSettings = "PRAGMA foreign_keys=ON; PRAGMA temp_store=MEMORY;";

int OpenFile(const std::string& name, int flags, sqlite3*& db, const char* vfs = nullptr) {
  db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, vfs);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
  }
  // An image in memory has no shared memory beside it: a file kept with the
  // log is read with the log's index in the connection's own memory.
  if (rc == SQLITE_OK && vfs) rc = sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
  return rc;
}

// A connection that is no RegConnection closes without folding the log into
// the file as the file's last one: it only read, tried or failed to open,
// and the file may not be sound (RegCloseStore folds, through a connection
// of the pool).
void CloseFile(sqlite3*& db) {
  if (db) sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close_v2(db);
  db = nullptr;
}

std::string ParentFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file or its folder (where the log goes) cannot be written: a read-only
// disk, or permissions.
bool CannotWrite(const std::string& path) {
  return access(path.c_str(), W_OK) != 0 || access(ParentFolder(path).c_str(), W_OK) != 0;
}

// The file as an SQLite URI that reads it as it is, without the shared
// memory file that a reader of a WAL file otherwise makes beside it.
std::string ImmutableUri(const std::string& path) {
  std::string uri = "file:";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      static const char kHex[] = "0123456789ABCDEF";
      const auto byte = static_cast<unsigned char>(c);
      uri += {'%', kHex[byte >> 4], kHex[byte & 15]};
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// Whether the file is a store this program may make private: empty (SQLite
// makes it a store), or a database of the current schema or an older one
// that SQLite reads as whole. Read as it is, without locks or a log, so that
// nothing is made beside a file that is no store.
bool IsStoreFile(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  if (st.st_size == 0) return true;
  sqlite3* db = nullptr;
  int version = -1;
  int rc = OpenFile(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, db);
  if (rc == SQLITE_OK) rc = UserVersion(db, version);
  CloseFile(db);
  return rc == SQLITE_OK && version >= 0 && version <= kSchemaVersion;
}

// A store that can be read but not written is still opened, for reading: its
// servers and settings show, and every write fails. Its schema must be the
// current one, since it cannot be brought up to date.
int OpenForReading(const std::string& path, sqlite3*& db, bool& newer) {
  int version = 0;
  int rc = OpenFile(path, SQLITE_OPEN_READONLY, db);
  if (rc == SQLITE_OK) rc = UserVersion(db, version);
  // The folder takes no shared memory file either: the file is read as it
  // is, unless a log beside it holds changes not yet in it, which that would
  // pass over.
  struct stat logFile {};
  const bool changesInLog = stat((path + "-wal").c_str(), &logFile) == 0 && logFile.st_size > 0;
  if (rc != SQLITE_OK && !changesInLog) {
    CloseFile(db);
    rc = OpenFile(ImmutableUri(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, db);
    if (rc == SQLITE_OK) rc = UserVersion(db, version);
  }
  if (rc == SQLITE_OK) rc = RunSql(db, kReaderSettings);
  if (rc == SQLITE_OK && version != kSchemaVersion) {
    newer = version > kSchemaVersion;
    rc = newer ? SQLITE_CANTOPEN : SQLITE_READONLY;
  }
  return rc;
}

}  // namespace

int RegConnection::Check(sqlite3* db, std::string& result) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check(1)", -1, &s, nullptr);
  if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(s, 0);
    result = text ? reinterpret_cast<const char*>(text) : "";
    rc = SQLITE_OK;
  }
  sqlite3_finalize(s);
  // Whole pages and matching indexes say nothing of the columns our reads
  // name: a table whose text names another column reads as sound.
  int version = -1;
  if (rc == SQLITE_OK && result == "ok" && UserVersion(db, version) == SQLITE_OK && version == kSchemaVersion) {
    std::string words;
    const int read = ReadAll(db, words);
    if (FileRefuses(read)) result = words;
    else rc = read;
  }
  return rc;
}

int RegConnection::ReadAll(sqlite3* db, std::string& words) {
  // Every column the registry's reads take, of every row: a column missing
  // fails the statement, a record that does not decode fails its row.
  static const char* const kReads[] = {
      "SELECT id, parent, name, fold FROM reg_key",
      "SELECT id, key, name, fold, type, data, typeof(data) = 'text' FROM reg_value",
  };
  for (const char* sql : kReads) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    while (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_ROW) rc = SQLITE_OK;
    if (rc == SQLITE_DONE) rc = SQLITE_OK;
    if (rc != SQLITE_OK) words = sqlite3_errmsg(db);
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

int RegConnection::TryWrites(sqlite3* db, std::string& words) {
  // As the registry writes them; the key's empty name is one no caller can
  // give, so it meets no key of the store.
  static const char* const kWrites[] = {
      "INSERT INTO reg_key(parent, name, fold) VALUES(0, '', '')",
      ("INSERT INTO reg_value(key, name, fold, type, data) VALUES(?1, '', '', 4, x'00000000') "
       "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data"),
      "DELETE FROM reg_key WHERE id = ?1",
  };
  sqlite3_int64 key = 0;
  for (const char* sql : kWrites) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK && sqlite3_bind_parameter_count(s) > 0) rc = sqlite3_bind_int64(s, 1, key);
    if (rc == SQLITE_OK && (rc = sqlite3_step(s)) == SQLITE_DONE) rc = SQLITE_OK;
    if (rc != SQLITE_OK) words = sqlite3_errmsg(db);
    sqlite3_finalize(s);
    if (rc != SQLITE_OK) return rc;
    if (key == 0) key = sqlite3_last_insert_rowid(db);
  }
  return SQLITE_OK;
}

bool RegConnection::FileRefuses(int sqliteCode) {
  // Our own statements meet an error only where the file's tables are not
  // as our schema makes them (a column or table missing, a key that does
  // not match). A key's parent missing (the root row gone) refuses every
  // new key too.
  return (sqliteCode & 0xFF) == SQLITE_CORRUPT || (sqliteCode & 0xFF) == SQLITE_NOTADB ||
         (sqliteCode & 0xFF) == SQLITE_ERROR || sqliteCode == SQLITE_CONSTRAINT_FOREIGNKEY;
}

namespace {

// What a header SQLite refuses for its version or format is told as.
constexpr const char* kFormatRefused = "its header names a file format that this program cannot use";

// The file read whole as it is; "ok", the first fault, or empty when it
// could not be read that way (the writer's connection then tells why). A
// file SQLite calls no database or malformed is a fault too, and so is one
// whose schema it will not load (a file format it does not know).
// Read through vfs when given (an image played back in memory).
std::string ReadWhole(const std::string& path, const char* vfs) {
  struct stat st {};
  if (!vfs && (stat(path.c_str(), &st) != 0 || st.st_size == 0)) return {};
  sqlite3* db = nullptr;
  std::string result;
  if (OpenFile(path, SQLITE_OPEN_READONLY, db, vfs) == SQLITE_OK) {
    const StopAtQuit stoppable(db);
    const int rc = RegConnection::Check(db, result);
    if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) result = sqlite3_errmsg(db);
    else if (rc == SQLITE_ERROR) result = kFormatRefused;
    // An image in memory meets no disk or lock: what fails there (but memory
    // or the quit) is in its bytes, and the writer's connection would play
    // the journal into the file before telling it.
    else if (rc != SQLITE_OK && vfs && (rc & 0xFF) != SQLITE_NOMEM && (rc & 0xFF) != SQLITE_INTERRUPT)
      result = sqlite3_errmsg(db);
    else if (rc != SQLITE_OK) result.clear();
  }
  CloseFile(db);
  return result;
}

// The file's first bytes, read through SQLite's own file layer: a descriptor
// of our own, closed, would drop the locks SQLite holds on the file for this
// process's connections. False when fewer could be read.
bool ReadHeader(const std::string& path, unsigned char* header, int size, const char* vfsName = nullptr) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(vfsName);
  sqlite3_filename name = sqlite3_create_filename(path.c_str(), "", "", 0, nullptr);
  auto* file = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
  bool read = false;
  if (name && file) {
    int flags = 0;
    file->pMethods = nullptr;
    if (vfs->xOpen(vfs, name, file, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) == SQLITE_OK)
      read = file->pMethods->xRead(file, header, size, 0) == SQLITE_OK;
    if (file->pMethods) file->pMethods->xClose(file);
  }
  sqlite3_free(file);
  sqlite3_free_filename(name);
  return read;
}

// Whether SQLite refuses the file's header for its version or format: a
// write version past 2 (it would only read the file), a read version past 2
// or a schema format past 4. A damaged file, whatever SQLite makes of it.
bool HeaderRefused(const std::string& path, const char* vfs) {
  unsigned char header[100];
  static const char kMagic[] = "SQLite format 3";
  if (!ReadHeader(path, header, sizeof header, vfs) || std::memcmp(header, kMagic, sizeof kMagic) != 0) return false;
  const std::uint32_t format = (std::uint32_t{header[44]} << 24) | (std::uint32_t{header[45]} << 16) |
                               (std::uint32_t{header[46]} << 8) | header[47];
  return header[18] > 2 || header[19] > 2 || format > 4;
}

// Whether the writer's connection would write to the file as it opens it:
// a new file (its header and the schema), one kept without the log
// (switched to it), one of another schema (brought up to date), one whose
// rollback journal is left beside it (rolled back), or anything whose
// header is no database's.
bool OpeningWrites(const std::string& path) {
  struct stat journal {};
  if (stat((path + "-journal").c_str(), &journal) == 0 && journal.st_size > 0) return true;
  // The header: its text, the log's format numbers (2: kept with the log)
  // at 18 and 19, user_version at 60 (big-endian).
  unsigned char header[100];
  if (!ReadHeader(path, header, sizeof header)) return true;
  static const char kMagic[] = "SQLite format 3";
  const std::uint32_t version = (std::uint32_t{header[60]} << 24) | (std::uint32_t{header[61]} << 16) |
                                (std::uint32_t{header[62]} << 8) | header[63];
  return std::memcmp(header, kMagic, sizeof kMagic) != 0 || header[18] != 2 || header[19] != 2 ||
         version != static_cast<std::uint32_t>(kSchemaVersion);
}

// What the opening of a file that it writes (switched to the log, brought
// to the schema) and the program's writes after it would meet, tried on a
// copy in memory so that the file is not written before it is known sound:
// SQLite's code of the first that failed, with its words, and the file's
// schema version (-1: not read). SQLITE_OK when the copy could not be made
// (the writer's connection then tells). An image played back in memory
// (vfs) is ours to write: tried in place, in a transaction never committed.
int TryOnCopy(const std::string& path, const char* vfs, std::string& words, int& version) {
  sqlite3* copy = nullptr;
  if (vfs) {
    if (OpenFile(path, SQLITE_OPEN_READWRITE, copy, vfs) != SQLITE_OK) {
      CloseFile(copy);
      return SQLITE_OK;
    }
  } else {
    sqlite3* file = nullptr;
    sqlite3_int64 size = 0;
    unsigned char* bytes = nullptr;
    if (OpenFile(path, SQLITE_OPEN_READONLY, file) == SQLITE_OK) bytes = sqlite3_serialize(file, "main", &size, 0);
    CloseFile(file);
    if (!bytes) return SQLITE_OK;
    if (OpenFile(":memory:", SQLITE_OPEN_READWRITE, copy) != SQLITE_OK) {
      sqlite3_free(bytes);
      CloseFile(copy);
      return SQLITE_OK;
    }
    // A copy in memory cannot have a log: it is marked as kept without one.
    if (size >= 20) bytes[18] = bytes[19] = 1;
    // The copy owns the bytes from here, also when this fails.
    if (sqlite3_deserialize(copy, "main", bytes, size, size,
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK) {
      CloseFile(copy);
      return SQLITE_OK;
    }
  }
  int rc = SQLITE_OK;
  {
    const StopAtQuit stoppable(copy);
    rc = UserVersion(copy, version);
    if (rc == SQLITE_OK) rc = RunSql(copy, kReaderSettings);
    if (rc == SQLITE_OK) rc = RunSql(copy, "BEGIN");
    if (rc == SQLITE_OK && version < kSchemaVersion) rc = RunSql(copy, kSchema);
    if (rc != SQLITE_OK) words = sqlite3_errmsg(copy);
    // Brought up to date, it must read as the registry reads it.
    if (rc == SQLITE_OK && version < kSchemaVersion) rc = RegConnection::ReadAll(copy, words);
    if (rc == SQLITE_OK && version <= kSchemaVersion) rc = RegConnection::TryWrites(copy, words);
  }
  CloseFile(copy);
  return rc;
}

// The turn to open the store taken, and the file made private: an error
// code when either could not be had.
long TakeTurn(const std::wstring& file, const StoreOpenLock& turn, std::string& path, bool& writable,
              RegConnection::Failure& why) {
  if (!turn.Held()) {
    why.error = errno;
    return turn.TimedOut() ? ERROR_BUSY : ERROR_REGISTRY_IO_FAILED;
  }
  if (!PrepareStoreFile(file, path, writable, IsStoreFile)) {
    why.error = errno;
    return ERROR_REGISTRY_IO_FAILED;
  }
  return ERROR_SUCCESS;
}

}  // namespace

long RegConnection::Open(const std::wstring& file, std::unique_ptr<RegConnection>& out, Failure* why,
                         Mode mode) {
  Failure ignored;
  if (!why) why = &ignored;
  std::string path;
  bool writable = true;
  if (mode == Mode::ReadFirst) {
    // Read after the file is made private (the read makes the log's files
    // beside it), without the turn: readers opening a sound store meanwhile
    // write nothing to it and need not wait for the whole read.
    if (const long rc = TakeTurn(file, StoreOpenLock(file, true), path, writable, *why)) return rc;
    // A rollback journal left beside the file by a writer that stopped
    // halfway is played back into the file by the first connection that
    // may write, and a reader cannot read the file without that: the two
    // are read and played back in memory instead. Too large for that, the
    // store is not opened at all: the writer's connection would play the
    // journal into the file before anything read it.
    const PlayedBackImage played(path);
    if (played.TooLarge()) {
      why->tooLarge = played.Size() ? played.Size() : 1;
      return ERROR_REGISTRY_IO_FAILED;
    }
    const bool image = !played.Path().empty();
    const std::string& read = image ? played.Path() : path;
    const char* vfs = image ? PlayedBackImage::Vfs() : nullptr;
    // What does not play back in memory is damaged: the writer's connection
    // would play it into the file before any verdict.
    if (played.Failed() != SQLITE_OK)
      why->readWhole = (played.Failed() & 0xFF) == SQLITE_ERROR ? kFormatRefused : played.Words();
    else
      why->readWhole = HeaderRefused(read, vfs) ? kFormatRefused : ReadWhole(read, vfs);
    // A check stopped by the quit goes no further: the writer's connection
    // would write to a file not yet known sound.
    if (IsShuttingDown()) {
      why->stopped = true;
      return ERROR_REGISTRY_IO_FAILED;
    }
    if (!why->readWhole.empty() && why->readWhole != "ok") {
      why->sqlite = SQLITE_CORRUPT;
      return MapRegError(SQLITE_CORRUPT);
    }
    // The writer's connection would write to this file as it opens: what
    // that and the later writes meet is tried on a copy first. A file that
    // cannot be brought to the schema is damaged; one of the current schema
    // that only refuses the writes is read, as a read-only one is.
    if (why->readWhole == "ok" && OpeningWrites(path)) {
      std::string words;
      int version = -1;
      const int tried = TryOnCopy(read, vfs, words, version);
      if (IsShuttingDown()) {
        why->stopped = true;
        return ERROR_REGISTRY_IO_FAILED;
      }
      const bool current = version == kSchemaVersion;
      // On a copy in memory no disk, lock or other program is met: every
      // failure but a key there already, memory or the quit comes from
      // what the file holds (a trigger of its own too).
      const int primary = tried & 0xFF;
      const bool refused = FileRefuses(tried) || (tried != SQLITE_OK && primary != SQLITE_CONSTRAINT &&
                                                  primary != SQLITE_NOMEM && primary != SQLITE_INTERRUPT);
      if (refused && !current) {
        why->readWhole = words;
        why->sqlite = SQLITE_CORRUPT;
        return MapRegError(SQLITE_CORRUPT);
      }
      if (refused) {
        why->refusesWrites = words;
        mode = Mode::Reading;
      }
    }
  }
  // Switching a new file to WAL and writing the schema do not wait on the
  // busy handler: connections of other threads and programs that open the
  // store at the same moment take turns here instead of failing at once.
  StoreOpenLock turn(file, mode == Mode::ReadFirst);
  if (const long rc = TakeTurn(file, turn, path, writable, *why)) return rc;
  if (mode == Mode::Reading) writable = false;
  if (mode == Mode::Unchanged && writable && OpeningWrites(path)) {
    why->wouldChange = true;
    return ERROR_BUSY;
  }
  sqlite3* db = nullptr;
  int rc = SQLITE_READONLY;
  if (writable) {
    rc = OpenFile(path, SQLITE_OPEN_READWRITE, db);
    // A newer program's file is not switched to the log either.
    int version = 0;
    if (rc == SQLITE_OK) rc = RetryWhileBusy([db, &version] { return UserVersion(db, version); });
    if (rc == SQLITE_OK && version > kSchemaVersion) {
      why->newer = true;
      rc = SQLITE_CANTOPEN;
    }
    if (rc == SQLITE_OK) rc = RetryWhileBusy([db] { return RunSql(db, kWriterSettings); });
    if (rc == SQLITE_OK) rc = RetryWhileBusy([db, why] { return EnsureSchema(db, why->newer); });
  }
  if (rc != SQLITE_OK && !why->newer && (!writable || CannotWrite(path))) {
    CloseFile(db);
    rc = OpenForReading(path, db, why->newer);
  }
  if (rc != SQLITE_OK) {
    why->sqlite = rc;
    why->error = db ? sqlite3_system_errno(db) : 0;
    CloseFile(db);
    return MapRegError(rc);
  }
  out.reset(new RegConnection(db));
  return ERROR_SUCCESS;
}

RegConnection::RegConnection(sqlite3* db) : m_db(db) {
  // Any end of a transaction, by a statement or by SQLite itself.
  sqlite3_commit_hook(
      m_db,
      [](void* self) {
        static_cast<RegConnection*>(self)->m_writeVersionKnown = false;
        return 0;  // the commit goes ahead
      },
      this);
  sqlite3_rollback_hook(m_db, [](void* self) { static_cast<RegConnection*>(self)->m_writeVersionKnown = false; }, this);
}

bool RegConnection::WriteVersion(std::int64_t& version) const {
  if (!m_writeVersionKnown || sqlite3_txn_state(m_db, "main") != SQLITE_TXN_WRITE) return false;
  version = m_writeVersion;
  return true;
}

void RegConnection::KeepWriteVersion(std::int64_t version) {
  if (sqlite3_txn_state(m_db, "main") != SQLITE_TXN_WRITE) return;
  m_writeVersion = version;
  m_writeVersionKnown = true;
}

RegConnection::~RegConnection() {
  for (auto& entry : m_statements) sqlite3_finalize(entry.second);
  // An empty log has nothing to fold: the last connection closes as usual,
  // writing nothing to the file and taking the log and its index away.
  int keep = 0;
  sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, -1, &keep);
  const char* file = sqlite3_db_filename(m_db, "main");
  struct stat log {};
  if (keep && file && *file && stat((std::string(file) + "-wal").c_str(), &log) == 0 && log.st_size == 0)
    sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
  sqlite3_close_v2(m_db);
}

int RegConnection::Exec(const char* sql) { return RunSql(m_db, sql); }

void RegConnection::KeepLogOnClose() { sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr); }

int RegConnection::FoldLog() {
  // A reader or writer elsewhere keeps it from being emptied; the quit does
  // not wait for them.
  sqlite3_busy_timeout(m_db, kFoldWaitMs);
  int logFrames = -1, folded = -1;
  const int rc = sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &folded);
  sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
  return rc;
}

sqlite3_stmt* RegConnection::prepare(const char* sql) {
  auto it = m_statements.find(sql);
  if (it != m_statements.end()) return it->second;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
    return nullptr;
  m_statements.emplace(sql, s);
  return s;
}

RegConnection::Statement::~Statement() {
  if (m_stmt) {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
}

RegConnection::Statement& RegConnection::Statement::Bind(int index, std::int64_t value) {
  if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}

RegConnection::Statement& RegConnection::Statement::Bind(int index, std::string_view text) {
  if (m_stmt)
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

RegConnection::Statement& RegConnection::Statement::BindBlob(int index, const void* data,
                                                             std::size_t size) {
  // A null pointer would bind NULL; an empty value is a zero-length blob.
  if (!m_stmt) return *this;
  if (size == 0)
    sqlite3_bind_zeroblob(m_stmt, index, 0);
  else
    sqlite3_bind_blob64(m_stmt, index, data, size, SQLITE_TRANSIENT);
  return *this;
}

int RegConnection::Statement::Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }

std::int64_t RegConnection::Statement::Int(int column) const {
  return sqlite3_column_int64(m_stmt, column);
}

std::string RegConnection::Statement::Text(int column) const { return std::string(View(column)); }

std::string_view RegConnection::Statement::View(int column) const {
  const unsigned char* t = sqlite3_column_text(m_stmt, column);
  int n = sqlite3_column_bytes(m_stmt, column);
  return t ? std::string_view(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n))
           : std::string_view();
}

const void* RegConnection::Statement::Blob(int column) const {
  return sqlite3_column_blob(m_stmt, column);
}

std::size_t RegConnection::Statement::Bytes(int column) const {
  return static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column));
}

long MapRegError(int sqliteCode) {
  switch (sqliteCode & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
      return ERROR_SUCCESS;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_CONSTRAINT:
      // A write into a key that another writer deleted meanwhile.
      if (sqliteCode == SQLITE_CONSTRAINT_FOREIGNKEY) return ERROR_KEY_DELETED;
      return ERROR_REGISTRY_IO_FAILED;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

}  // namespace win::detail
