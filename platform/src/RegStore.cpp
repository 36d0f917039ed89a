#include "RegStore.h"

#include "RegFile.h"
#include "RegLease.h"
#include "win/registry.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace win::detail {

namespace {

constexpr std::size_t kIdleConnections = 4;

struct Pool {
  std::mutex lock;
  std::vector<std::unique_ptr<RegConnection>> idle;
  std::uint64_t generation = 1;  // a new one after every Close
  std::wstring file;
  bool resolved = false;
  bool refused = false;
  bool reading = false;  // only read: its writes are refused
  // A check runs whose verdict is not in: set before it starts and cleared
  // with the refusal it ends in (above), under the lock, so that a
  // connection's mode is chosen from one state of the two.
  bool checking = false;
  // Connections of this generation and older were opened to a file that
  // may be damaged: they close without folding the log into it.
  std::uint64_t refusedGeneration = 0;
};

// Never destroyed: connections are closed by Close, not by exit.
Pool& ThePool() {
  static Pool* pool = new Pool;
  return *pool;
}

const std::wstring& ResolvedFile(Pool& pool) {
  if (!pool.resolved) {
    pool.file = ResolveStoreFile();
    pool.resolved = true;
  }
  return pool.file;
}

struct ThreadTransaction {
  std::unique_ptr<RegConnection> conn;
  std::uint64_t generation = 0;
  int depth = 0;
  // Opened by a read scope: every write inside it is refused, since a
  // deferred reader may not become a writer halfway.
  bool readOnly = false;
  std::uint64_t refused = 0;  // writes refused so far on this thread
};
thread_local ThreadTransaction t_transaction;

long Alive(RegConnection& c) {
  return c.InTransaction() ? ERROR_SUCCESS : ERROR_REGISTRY_IO_FAILED;
}

enum class Mark { Set, RollBackTo, Release };

// Savepoints of the usual depths run as statements prepared once per
// connection (cached by their text's address), deeper ones parsed each time:
// a batch of writes takes one per write.
constexpr int kPreparedDepths = 16;

long Savepoint(RegConnection& c, int depth, Mark mark) {
  static const char* const kVerbs[] = {"SAVEPOINT", "ROLLBACK TO", "RELEASE"};
  static const std::vector<std::string>* texts = [] {
    auto* all = new std::vector<std::string>;
    for (const char* verb : kVerbs)
      for (int d = 0; d < kPreparedDepths; ++d) all->push_back(std::string(verb) + " sp" + std::to_string(d));
    return all;
  }();
  const int verb = static_cast<int>(mark);
  if (depth < 0 || depth >= kPreparedDepths) {
    std::string sql = std::string(kVerbs[verb]) + " sp" + std::to_string(depth);
    return MapRegError(c.Exec(sql.c_str()));
  }
  RegConnection::Statement s(c, (*texts)[verb * kPreparedDepths + depth].c_str());
  return MapRegError(s.Step());
}

}  // namespace

namespace {
std::atomic<void (*)()> openingHook{nullptr};
}  // namespace

long RegStore::Acquire(std::unique_ptr<RegConnection>& out, std::uint64_t& generation) {
  Pool& pool = ThePool();
  for (;;) {
    std::wstring file;
    RegConnection::Mode mode = RegConnection::Mode::Ordinary;
    {
      std::lock_guard<std::mutex> guard(pool.lock);
      generation = pool.generation;
      if (pool.refused) return ERROR_REGISTRY_IO_FAILED;
      if (!pool.idle.empty()) {
        out = std::move(pool.idle.back());
        pool.idle.pop_back();
        return ERROR_SUCCESS;
      }
      file = ResolvedFile(pool);
      // While the store's check runs, a reader whose connection would write
      // to the file (switch it to the log, bring its schema up, play a
      // journal back) waits for the verdict: a damaged file is never
      // written. A store kept with the log, of the current schema, is read
      // at once. Chosen here, with the refusal: the check ends and refuses
      // under this lock.
      mode = pool.reading    ? RegConnection::Mode::Reading
             : pool.checking ? RegConnection::Mode::Unchanged
                             : RegConnection::Mode::Ordinary;
    }
    if (void (*hook)() = openingHook.load()) hook();
    RegConnection::Failure why;
    const long rc = RegConnection::Open(file, out, &why, mode);
    if (why.wouldChange) {
      WaitForStoreCheck();
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    // Opened without writing while the check ran; ended since and refused,
    // it is not read or handed out.
    std::lock_guard<std::mutex> guard(pool.lock);
    if (generation > pool.refusedGeneration) return ERROR_SUCCESS;
    out->KeepLogOnClose();
    out.reset();
  }
}

void RegStore::Release(std::unique_ptr<RegConnection> conn, std::uint64_t generation) {
  conn->EndWork();
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  if (generation == pool.generation && pool.idle.size() < kIdleConnections) {
    pool.idle.push_back(std::move(conn));
    return;
  }
  // It closes here; as the file's last connection it would fold the log
  // into a file whose check has not ended or found it damaged.
  if (generation <= pool.refusedGeneration || pool.checking) conn->KeepLogOnClose();
}

namespace {

// Gives the thread a connection of its own in a new transaction.
long Pin(ThreadTransaction& t, const char* begin, bool readOnly, int& depth) {
  std::unique_ptr<RegConnection> conn;
  std::uint64_t generation = 0;
  long rc = RegStore::Acquire(conn, generation);
  if (rc != ERROR_SUCCESS) return rc;
  rc = MapRegError(conn->Exec(begin));
  if (rc != ERROR_SUCCESS) {
    RegStore::Release(std::move(conn), generation);
    return rc;
  }
  t.conn = std::move(conn);
  t.generation = generation;
  t.readOnly = readOnly;
  depth = t.depth = 1;
  return ERROR_SUCCESS;
}

}  // namespace

RegConnection* RegStore::ThreadConnection() {
  return t_transaction.depth > 0 ? t_transaction.conn.get() : nullptr;
}

long RegStore::WithWrite(const std::function<long(RegConnection&)>& body, bool oneStatement) {
  // A damaged file is never written: a write waits for the check's verdict.
  WaitForStoreCheck();
  if (t_transaction.depth > 0 && t_transaction.readOnly) {
    ++t_transaction.refused;
    return ERROR_ACCESS_DENIED;
  }
  if (RegConnection* c = ThreadConnection()) {
    int depth = t_transaction.depth + 1;
    long rc = Alive(*c);
    if (rc == ERROR_SUCCESS && oneStatement) return body(*c);
    if (rc == ERROR_SUCCESS) rc = Savepoint(*c, depth, Mark::Set);
    if (rc != ERROR_SUCCESS) return rc;
    rc = body(*c);
    if (rc != ERROR_SUCCESS) Savepoint(*c, depth, Mark::RollBackTo);
    Savepoint(*c, depth, Mark::Release);
    return rc;
  }
  RegLease lease;
  if (lease.status() != ERROR_SUCCESS) return lease.status();
  RegConnection& c = *lease;
  // IMMEDIATE takes the write lock first, so a reader never has to become a
  // writer halfway (which SQLite could refuse at once, without waiting).
  long rc = MapRegError(c.Exec("BEGIN IMMEDIATE"));
  if (rc != ERROR_SUCCESS) return rc;
  rc = body(c);
  if (rc == ERROR_SUCCESS) rc = MapRegError(c.Exec("COMMIT"));
  if (rc != ERROR_SUCCESS) c.Exec("ROLLBACK");
  return rc;
}

long RegStore::BeginTransaction(int& depth) {
  WaitForStoreCheck();
  ThreadTransaction& t = t_transaction;
  if (t.depth > 0 && t.readOnly) {
    ++t.refused;
    return ERROR_ACCESS_DENIED;
  }
  if (t.depth > 0) {
    long rc = Alive(*t.conn);
    if (rc == ERROR_SUCCESS) rc = Savepoint(*t.conn, t.depth + 1, Mark::Set);
    if (rc != ERROR_SUCCESS) return rc;
    depth = ++t.depth;
    return ERROR_SUCCESS;
  }
  return Pin(t, "BEGIN IMMEDIATE", false, depth);
}

std::uint64_t RegStore::RefusedWrites() { return t_transaction.refused; }

long RegStore::BeginRead(int& depth) {
  ThreadTransaction& t = t_transaction;
  if (t.depth > 0) {
    // Inside any transaction the reads already see one state.
    long rc = Alive(*t.conn);
    if (rc != ERROR_SUCCESS) return rc;
    depth = ++t.depth;
    return ERROR_SUCCESS;
  }
  return Pin(t, "BEGIN DEFERRED", true, depth);
}

long RegStore::EndRead(int depth) {
  ThreadTransaction& t = t_transaction;
  if (depth <= 0 || t.depth != depth) return ERROR_INVALID_PARAMETER;  // out of order
  if (--t.depth > 0) return ERROR_SUCCESS;
  long rc = MapRegError(t.conn->Exec("COMMIT"));
  if (rc != ERROR_SUCCESS) t.conn->Exec("ROLLBACK");
  t.readOnly = false;
  Release(std::move(t.conn), t.generation);
  return rc;
}

long RegStore::EndTransaction(int depth, bool commit) {
  ThreadTransaction& t = t_transaction;
  if (depth <= 0 || t.depth != depth) return ERROR_INVALID_PARAMETER;  // out of order
  // A rollback undoes what reads through the connection found; a commit
  // leaves it as it saw it.
  if (!commit) t.conn->NoteTransactionEnd();
  if (depth > 1) {
    if (!commit) Savepoint(*t.conn, depth, Mark::RollBackTo);
    long rc = Savepoint(*t.conn, depth, Mark::Release);
    --t.depth;
    return rc;
  }
  long rc = commit ? MapRegError(t.conn->Exec("COMMIT")) : ERROR_SUCCESS;
  if (commit && rc != ERROR_SUCCESS) t.conn->NoteTransactionEnd();
  if (!commit || rc != ERROR_SUCCESS) t.conn->Exec("ROLLBACK");
  t.depth = 0;
  Release(std::move(t.conn), t.generation);
  return rc;
}

std::wstring RegStore::File() {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  return ResolvedFile(pool);
}

void RegStore::Close() {
  Pool& pool = ThePool();
  std::vector<std::unique_ptr<RegConnection>> closing;
  {
    std::lock_guard<std::mutex> guard(pool.lock);
    closing.swap(pool.idle);
    ++pool.generation;
    pool.resolved = false;
    pool.refused = false;
    pool.reading = false;
  }
  // Only a connection this process had open folds, never a new one: a start
  // that only hands over to the first instance must not write its store.
  if (!closing.empty()) closing.back()->FoldLog();
}

namespace {

// The connections opened while the check ran go, without folding their log
// into the file; those in use are not handed out again. `mark` says what
// the pool does from now on. The check's end is told with it.
void EndConnections(bool Pool::*mark) {
  Pool& pool = ThePool();
  std::vector<std::unique_ptr<RegConnection>> closing;
  std::lock_guard<std::mutex> guard(pool.lock);
  closing.swap(pool.idle);
  for (auto& conn : closing) conn->KeepLogOnClose();
  pool.refusedGeneration = pool.generation++;
  pool.*mark = true;
  pool.checking = false;
}

void SetChecking(bool checking) {
  Pool& pool = ThePool();
  std::lock_guard<std::mutex> guard(pool.lock);
  pool.checking = checking;
}

}  // namespace

void RegStore::CheckBegins() { SetChecking(true); }

void RegStore::CheckEnds() { SetChecking(false); }

void RegStore::Refuse() { EndConnections(&Pool::refused); }

void RegStore::RefuseWrites() { EndConnections(&Pool::reading); }

}  // namespace win::detail

namespace win {

void RegSetOpeningHook(void (*hook)()) { detail::openingHook.store(hook); }

}  // namespace win
