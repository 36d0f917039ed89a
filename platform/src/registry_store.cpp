/*
 * Keeps a pool of SQLite connections to the store file, opens and migrates the file, wraps cached
 * prepared statements, and runs writes in BEGIN IMMEDIATE transactions or nested savepoints. A
 * Lease borrows the thread's transaction connection while one is open, otherwise one from the
 * pool, and hands a pooled one back on destruction. The pool's generation number tags each
 * connection it hands out, so after CloseStore bumps it, connections still leased close on return
 * instead of going idle. Thread transactions nest as savepoints named by depth under one outer
 * transaction and must be ended innermost first.
 */
#include "registry_store.h"

#include "registry_file.h"
#include "win/registry.h"

#include <mutex>
#include <vector>

namespace win::reg {

namespace {

// Writers of other threads and processes wait this long for one another.
constexpr int kBusyTimeoutMs = 60000;
// EnsureSchema compares this with the file's user_version, while kSchema sets user_version to 1
// literally, so the two must change together.
constexpr int kSchemaVersion = 1;
// Idle connections kept at most; any returned beyond this is closed.
constexpr std::size_t kIdleConnections = 4;

// Runs inside one IMMEDIATE transaction; IF NOT EXISTS and INSERT OR IGNORE let it run again over
// tables that already exist.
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

// generation is bumped by CloseStore; resolved is cleared there too, so the next Acquire or
// StoreFile looks up the file again.
struct Pool {
  std::mutex lock;
  std::vector<std::unique_ptr<Connection>> idle;
  std::uint64_t generation = 1;
  std::wstring file;
  bool resolved = false;
};

// Never destroyed: connections are closed by CloseStore, not at exit.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

// While depth > 0 the thread owns conn; depth 1 is the BEGIN IMMEDIATE and each deeper level is a
// savepoint named sp followed by its depth.
struct ThreadTransaction {
  std::unique_ptr<Connection> conn;
  std::uint64_t generation = 0;
  int depth = 0;
};
thread_local ThreadTransaction t_transaction;

int Exec(sqlite3* db, const char* sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// Yields SQLITE_OK only once a row was read; the statement is finalized on every path.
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

int EnsureSchema(sqlite3* db) {
  int version = 0;
  int rc = UserVersion(db, version);
  // A new empty file reads version 0 and falls through to create the schema.
  if (rc != SQLITE_OK || version == kSchemaVersion) return rc;
  if (version > kSchemaVersion) return SQLITE_CANTOPEN;  // written by a newer program
  // The write lock is taken first, so the schema is written whole or not at all, and a second
  // process opening meanwhile waits on the busy timeout.
  if ((rc = Exec(db, "BEGIN IMMEDIATE")) != SQLITE_OK) return rc;
  rc = Exec(db, kSchema);
  if (rc == SQLITE_OK) rc = Exec(db, "COMMIT");
  if (rc != SQLITE_OK) Exec(db, "ROLLBACK");
  return rc;
}

long Open(const std::wstring& file, std::unique_ptr<Connection>& out) {
  std::string path;
  if (!PrepareStoreFile(file, path)) return ERROR_REGISTRY_IO_FAILED;
  sqlite3* db = nullptr;
  // SQLite's own per-connection mutex is off; the pool and the thread transaction hand each
  // connection to one user at a time.
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Extended codes let MapError tell a foreign-key failure apart from other constraint failures.
    sqlite3_extended_result_codes(db, 1);
    // WAL lets readers go on while one writer commits; FULL syncs the log
    // at every commit, so a write that returned survives a power loss too.
    rc = Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
  }
  if (rc == SQLITE_OK) rc = EnsureSchema(db);
  if (rc != SQLITE_OK) {
    // A failed open can still leave a handle that must be closed.
    sqlite3_close_v2(db);
    return MapError(rc);
  }
  out = std::make_unique<Connection>(db);
  return ERROR_SUCCESS;
}

// A connection of the current generation: an idle one or a new one.
long Acquire(std::unique_ptr<Connection>& out, std::uint64_t& generation) {
  Pool& pool = ThePool();
  std::wstring file;
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    generation = pool.generation;
    if (!pool.idle.empty()) {
      out = std::move(pool.idle.back());
      pool.idle.pop_back();
      return ERROR_SUCCESS;
    }
    if (!pool.resolved) {
      pool.file = ResolveStoreFile();
      pool.resolved = true;
    }
    file = pool.file;
  }
  return Open(file, out);
}

void Return(std::unique_ptr<Connection> conn, std::uint64_t generation) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  // A stale generation or a full pool drops conn here, and the Connection destructor finalizes its
  // statements and closes it.
  if (generation == pool.generation && pool.idle.size() < kIdleConnections)
    pool.idle.push_back(std::move(conn));
  // else the connection closes here
}

// SQLite ends a transaction by itself after some failures (a full disk, an
// I/O error); what follows must not run outside it as single commits.
long TransactionAlive(Connection& c) {
  // Autocommit being on where a transaction was opened means SQLite already rolled it back.
  return sqlite3_get_autocommit(c.db()) ? ERROR_REGISTRY_IO_FAILED : ERROR_SUCCESS;
}

long Savepoint(Connection& c, int depth, const char* verb) {
  // For example depth 3 with "SAVEPOINT" runs "SAVEPOINT sp3".
  std::string sql = std::string(verb) + " sp" + std::to_string(depth);
  return MapError(Exec(c.db(), sql.c_str()));
}

}  // namespace

Connection::~Connection() {
  for (auto& entry : m_statements) sqlite3_finalize(entry.second);
  sqlite3_close_v2(m_db);
}

// Each statement text is prepared once per connection and reused; a failed prepare caches nothing
// and returns null, so the Stmt's binds do nothing and Step gives SQLITE_ERROR.
sqlite3_stmt* Connection::Prepare(const char* sql) {
  auto it = m_statements.find(sql);
  if (it != m_statements.end()) return it->second;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK)
    return nullptr;
  m_statements.emplace(sql, s);
  return s;
}

// Reset and cleared here so the cached statement starts clean at its next use.
Stmt::~Stmt() {
  if (m_stmt) {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  }
}

Stmt& Stmt::Bind(int index, std::int64_t value) {
  if (m_stmt) sqlite3_bind_int64(m_stmt, index, value);
  return *this;
}

Stmt& Stmt::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the bind.
  if (m_stmt) sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                                SQLITE_TRANSIENT);
  return *this;
}

Stmt& Stmt::BindBlob(int index, const void* data, std::size_t size) {
  // A null pointer would bind NULL; an empty value is a zero-length blob.
  if (!m_stmt) return *this;
  // data is NOT NULL in reg_value, so an empty value must bind as a zero-length blob.
  if (size == 0)
    sqlite3_bind_zeroblob(m_stmt, index, 0);
  else
    sqlite3_bind_blob64(m_stmt, index, data, size, SQLITE_TRANSIENT);
  return *this;
}

int Stmt::Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }

std::int64_t Stmt::Int(int column) const { return sqlite3_column_int64(m_stmt, column); }

std::string Stmt::Text(int column) const {
  const unsigned char* t = sqlite3_column_text(m_stmt, column);
  int n = sqlite3_column_bytes(m_stmt, column);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n))
           : std::string();
}

const void* Stmt::Blob(int column) const { return sqlite3_column_blob(m_stmt, column); }

std::size_t Stmt::Bytes(int column) const {
  return static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column));
}

Lease::Lease() {
  // Inside a thread transaction the lease uses its connection unpooled, and fails if SQLite
  // already ended that transaction.
  if (t_transaction.depth > 0) {
    m_conn = t_transaction.conn.get();
    m_status = TransactionAlive(*m_conn);
    return;
  }
  std::unique_ptr<Connection> conn;
  std::uint64_t generation = 0;
  m_status = Acquire(conn, generation);
  if (m_status == ERROR_SUCCESS) {
    m_conn = conn.release();
    m_pooled = true;
    m_generation = generation;
  }
}

Lease::~Lease() {
  if (m_pooled) Return(std::unique_ptr<Connection>(m_conn), m_generation);
}

long MapError(int sqliteCode) {
  // Extended codes are reduced to their primary code, so every busy or locked variant becomes
  // ERROR_BUSY.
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

long WithWrite(const std::function<long(Connection&)>& body) {
  // Nested: a savepoint one deeper, without moving t_transaction.depth; on failure it is rolled
  // back and then released, so the outer transaction goes on without the body's changes.
  if (t_transaction.depth > 0) {
    Connection& c = *t_transaction.conn;
    int depth = t_transaction.depth + 1;
    long rc = TransactionAlive(c);
    if (rc == ERROR_SUCCESS) rc = Savepoint(c, depth, "SAVEPOINT");
    if (rc != ERROR_SUCCESS) return rc;
    rc = body(c);
    if (rc != ERROR_SUCCESS) Savepoint(c, depth, "ROLLBACK TO");
    Savepoint(c, depth, "RELEASE");
    return rc;
  }
  // Alone: the body runs in its own IMMEDIATE transaction, rolled back if the body or the COMMIT
  // fails.
  Lease lease;
  if (lease.status() != ERROR_SUCCESS) return lease.status();
  Connection& c = *lease;
  long rc = MapError(Exec(c.db(), "BEGIN IMMEDIATE"));
  if (rc != ERROR_SUCCESS) return rc;
  rc = body(c);
  if (rc == ERROR_SUCCESS) rc = MapError(Exec(c.db(), "COMMIT"));
  if (rc != ERROR_SUCCESS) Exec(c.db(), "ROLLBACK");
  return rc;
}

long BeginThreadTransaction(int& depth) {
  ThreadTransaction& t = t_transaction;
  if (t.depth > 0) {
    long rc = TransactionAlive(*t.conn);
    if (rc == ERROR_SUCCESS) rc = Savepoint(*t.conn, t.depth + 1, "SAVEPOINT");
    if (rc != ERROR_SUCCESS) return rc;
    depth = ++t.depth;
    return ERROR_SUCCESS;
  }
  std::unique_ptr<Connection> conn;
  std::uint64_t generation = 0;
  long rc = Acquire(conn, generation);
  if (rc != ERROR_SUCCESS) return rc;
  rc = MapError(Exec(conn->db(), "BEGIN IMMEDIATE"));
  if (rc != ERROR_SUCCESS) {
    // A failed BEGIN gives the connection back to the pool rather than keeping it.
    Return(std::move(conn), generation);
    return rc;
  }
  t.conn = std::move(conn);
  t.generation = generation;
  depth = t.depth = 1;
  return ERROR_SUCCESS;
}

long EndThreadTransaction(int depth, bool commit) {
  ThreadTransaction& t = t_transaction;
  // depth must be the innermost level still open.
  if (t.depth != depth || depth <= 0) return ERROR_INVALID_PARAMETER;  // out of order
  long rc = ERROR_SUCCESS;
  if (depth > 1) {
    // Depth drops even if RELEASE fails, so the caller's next end still matches.
    if (!commit) Savepoint(*t.conn, depth, "ROLLBACK TO");
    rc = Savepoint(*t.conn, depth, "RELEASE");
    --t.depth;
    return rc;
  }
  sqlite3* db = t.conn->db();
  if (commit) rc = MapError(Exec(db, "COMMIT"));
  // A failed COMMIT is rolled back too; the connection goes back to the pool and depth returns to
  // 0 either way.
  if (!commit || rc != ERROR_SUCCESS) Exec(db, "ROLLBACK");
  t.depth = 0;
  Return(std::move(t.conn), t.generation);
  return rc;
}

std::wstring StoreFile() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  if (!pool.resolved) {
    pool.file = ResolveStoreFile();
    pool.resolved = true;
  }
  return pool.file;
}

// Idle connections are moved out under the lock and closed when closing is destroyed after it is
// released; leased ones close on return through the generation bump.
void CloseStore() {
  Pool& pool = ThePool();
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    closing.swap(pool.idle);
    ++pool.generation;
    pool.resolved = false;
  }
}

}  // namespace win::reg
