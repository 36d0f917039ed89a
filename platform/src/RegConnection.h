// One SQLite connection to the registry file, used by one thread at a time,
// with its prepared statements.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace win::detail {

class RegConnection {
 public:
  // A cached statement, reset and unbound again when the scope ends.
  class Statement {
   public:
    Statement(RegConnection& c, const char* sql) : m_stmt(c.prepare(sql)) {}
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, std::string_view text);
    Statement& BindBlob(int index, const void* data, std::size_t size);
    // SQLITE_ROW, SQLITE_DONE or an (extended) error.
    int Step();
    std::int64_t Int(int column) const;
    std::string Text(int column) const;
    // Valid until the next step or the statement's end.
    std::string_view View(int column) const;
    const void* Blob(int column) const;
    std::size_t Bytes(int column) const;

   private:
    sqlite3_stmt* m_stmt;
  };

  // Why Open failed: SQLite's (extended) code, or errno when the file could
  // not be prepared; with SQLite's code, error is the system's error behind it.
  struct Failure {
    int sqlite = SQLITE_OK;
    int error = 0;
    bool newer = false;  // written by a newer program
    // ReadFirst: the file read whole before anything wrote to it, and what
    // that read found ("ok", or the first fault; empty: it could not read).
    std::string readWhole;
    // Unchanged: the connection would have written to the file, and was
    // not opened.
    bool wouldChange = false;
    // ReadFirst: the file reads, but the writes the program makes fail in
    // it (SQLite's words): the connection was opened for reading only.
    std::string refusesWrites;
    // ReadFirst: the process's quit came before the verdict; nothing was
    // written and no connection opened.
    bool stopped = false;
    // ReadFirst: a rollback journal is beside the file, and the two are
    // too large to be played back in memory (their bytes): nothing was
    // written and no connection opened.
    std::size_t tooLarge = 0;
  };
  enum class Mode {
    // The file switched to the log and brought to the schema as needed.
    Ordinary,
    // An existing file read whole (Check) on a read-only connection first,
    // since the writer's connection switches it to its log and puts the
    // schema in: a fault found fails the open (SQLITE_CORRUPT) with nothing
    // written.
    ReadFirst,
    // Opened only when that writes nothing: a file kept with the log, of
    // the current schema. Anything else (a new file, one kept without a
    // log, an older schema, a rollback journal beside it) sets wouldChange.
    Unchanged,
    // For reading only, as a store that cannot be written is: nothing is
    // written to the file, and every write fails.
    Reading,
  };
  // Opens the file (made private first), with the schema in place.
  static long Open(const std::wstring& file, std::unique_ptr<RegConnection>& out, Failure* why = nullptr,
                   Mode mode = Mode::Ordinary);
  // Every page read once, and every index compared with its table:
  // SQLite's code, with "ok" or the first fault found.
  // A store of the current schema is also read as the registry reads it
  // (ReadAll): a fault there is a fault found.
  static int Check(sqlite3* db, std::string& result);
  // Every row of both tables read with every column the registry's reads
  // take: SQLite's code of the first that failed, with its words.
  static int ReadAll(sqlite3* db, std::string& words);
  // The writes the program makes (a key created, a value written into it,
  // the key deleted, each using the ids' counter), made on db inside the
  // caller's transaction, which the caller rolls back: SQLite's code of the
  // first that failed, with its words. A read whole cannot see a fault that
  // only these meet (the counter's table damaged).
  static int TryWrites(sqlite3* db, std::string& words);
  // Whether a write failed because of what the file holds (not the disk,
  // a lock or the system): every later write will fail the same way.
  static bool FileRefuses(int sqliteCode);
  sqlite3* Handle() const { return m_db; }
  ~RegConnection();
  RegConnection(const RegConnection&) = delete;
  RegConnection& operator=(const RegConnection&) = delete;

  int Exec(const char* sql);
  // The log is not folded into the file when this connection closes as
  // the file's last one: a file not known to be sound is not written.
  void KeepLogOnClose();
  // Copies the log's changes into the file and empties the log, so that the
  // file alone holds every change (synced before the log is emptied). Waits
  // only briefly for readers of other connections: while one holds the log
  // it stays as it is, and the next start reads it. SQLite's result.
  int FoldLog();
  // False once SQLite has ended a transaction by itself (after a full disk,
  // an I/O error): what follows must not run as single commits.
  bool InTransaction() const { return !sqlite3_get_autocommit(m_db); }
  std::int64_t LastInsertId() const { return sqlite3_last_insert_rowid(m_db); }
  int Changes() const { return sqlite3_changes(m_db); }

  // What a read of a key's subkeys or values through this connection found
  // holds until one of these changes, or the file's data_version (another
  // connection's commit): the connection's number, and its own writes to
  // that key's subkeys or values, counted per key (the end of a transaction
  // or a rollback counts for every key). Only ever growing.
  std::uint64_t Serial() const { return m_serial; }
  std::uint64_t SubkeyWrites(std::int64_t key) const { return m_ends + Count(m_subkeyWrites, key); }
  std::uint64_t ValueWrites(std::int64_t key) const { return m_ends + Count(m_valueWrites, key); }
  void NoteSubkeyWrite(std::int64_t key) {
    ++m_subkeyWrites[key];
    Counted();
  }
  void NoteValueWrite(std::int64_t key) {
    ++m_valueWrites[key];
    Counted();
  }
  // The connection's work is done (back to the pool): the per-key counts
  // go, so that they do not grow with every key ever written in a long run.
  // Every key's count moves past any it had (by more than all the writes
  // counted), so no token taken before holds again, nor any child found
  // under one.
  void EndWork() {
    if (m_counted == 0) return;
    DropCounts();
    ForgetKnownChildren();
  }
  // Writes through any connection of the process so far.
  static std::atomic<std::uint64_t>& ProcessWrites() {
    static std::atomic<std::uint64_t> writes{0};
    return writes;
  }
  void NoteTransactionEnd() { ++m_ends; }

  // The data_version read in the write transaction under way: no other
  // connection commits while it lasts, so it holds until its end.
  bool WriteVersion(std::int64_t& version) const;
  void KeepWriteVersion(std::int64_t version);

  // Subkeys that opening a path found, by parent and folded name, each with
  // the token of its parent's subkeys then (RegSnapshot::Subkeys): while that
  // holds, the child is the same key. Cleared when it grows large.
  struct KnownChild {
    std::int64_t id = 0;
    std::int64_t dataVersion = 0;
    std::uint64_t writes = 0;
  };
  // Parent and folded name; found by a view of the name, without a copy.
  using ChildName = std::pair<std::int64_t, std::string>;
  using ChildView = std::pair<std::int64_t, std::string_view>;
  struct ChildHash {
    using is_transparent = void;
    std::size_t operator()(const ChildView& c) const {
      return std::hash<std::string_view>()(c.second) ^ (std::hash<std::int64_t>()(c.first) * 0x9E3779B97F4A7C15ull);
    }
    std::size_t operator()(const ChildName& c) const { return (*this)(ChildView(c.first, c.second)); }
  };
  struct ChildEqual {
    using is_transparent = void;
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return a.first == b.first && std::string_view(a.second) == std::string_view(b.second);
    }
  };
  using KnownChildMap = std::unordered_map<ChildName, KnownChild, ChildHash, ChildEqual>;
  KnownChildMap& KnownChildren() { return m_known; }
  // Parents whose children are all in KnownChildren (id 0), or that have too
  // many for it (id -1), each with its token then.
  std::unordered_map<std::int64_t, KnownChild>& ListedParents() { return m_listed; }
  void ForgetKnownChildren() {
    m_known.clear();
    m_listed.clear();
  }

 private:
  explicit RegConnection(sqlite3* db);
  sqlite3_stmt* prepare(const char* sql);

  sqlite3* m_db;
  std::unordered_map<const char*, sqlite3_stmt*> m_statements;
  const std::uint64_t m_serial = NextSerial();
  std::uint64_t m_ends = 0;
  std::unordered_map<std::int64_t, std::uint64_t> m_subkeyWrites, m_valueWrites;
  KnownChildMap m_known;
  std::unordered_map<std::int64_t, KnownChild> m_listed;
  std::int64_t m_writeVersion = 0;
  bool m_writeVersionKnown = false;

  // A transaction that writes very many keys drops its counts on the way:
  // the children found go stale by it and are dropped at their own bound.
  static constexpr std::size_t kCountedKeysLimit = 4096;
  std::uint64_t m_counted = 0;  // writes in the maps
  std::size_t CountedKeys() const { return m_subkeyWrites.size() + m_valueWrites.size(); }
  void Counted() {
    ++m_counted;
    ++ProcessWrites();
    if (CountedKeys() > kCountedKeysLimit) DropCounts();
  }
  void DropCounts() {
    m_ends += m_counted + 1;
    m_counted = 0;
    m_subkeyWrites.clear();
    m_valueWrites.clear();
  }

  static std::uint64_t Count(const std::unordered_map<std::int64_t, std::uint64_t>& writes, std::int64_t key) {
    auto it = writes.find(key);
    return it == writes.end() ? 0 : it->second;
  }

  static std::uint64_t NextSerial() {
    static std::atomic<std::uint64_t> next{1};
    return next++;
  }
};

// The registry code for an SQLite result.
long MapRegError(int sqliteCode);

}  // namespace win::detail
