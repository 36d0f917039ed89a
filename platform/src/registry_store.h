// The SQLite side of the registry: connections, statements, transactions.
#pragma once

#include "win/types.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace win::reg {

// One connection, used by one thread at a time, with its prepared statements.
class Connection {
 public:
  explicit Connection(sqlite3* db) : m_db(db) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* db() const { return m_db; }
  // A cached statement for a string literal, reset and unbound.
  sqlite3_stmt* Prepare(const char* sql);

 private:
  sqlite3* m_db;
  std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

// A statement of the connection, reset again when the scope ends.
class Stmt {
 public:
  Stmt(Connection& c, const char* sql) : m_stmt(c.Prepare(sql)) {}
  ~Stmt();
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  bool ok() const { return m_stmt != nullptr; }
  Stmt& Bind(int index, std::int64_t value);
  Stmt& Bind(int index, std::string_view text);
  Stmt& BindBlob(int index, const void* data, std::size_t size);
  // SQLITE_ROW, SQLITE_DONE or an error.
  int Step();
  std::int64_t Int(int column) const;
  std::string Text(int column) const;
  const void* Blob(int column) const;
  std::size_t Bytes(int column) const;

 private:
  sqlite3_stmt* m_stmt;
};

// A connection borrowed for one call: the thread's own one while it holds a
// transaction, otherwise one from the process's pool.
class Lease {
 public:
  Lease();
  ~Lease();
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  long status() const { return m_status; }
  Connection& operator*() const { return *m_conn; }

 private:
  Connection* m_conn = nullptr;
  bool m_pooled = false;
  std::uint64_t m_generation = 0;
  long m_status;
};

// The registry code for an SQLite result.
long MapError(int sqliteCode);

// Runs body in a write transaction of the calling thread: a new one
// (BEGIN IMMEDIATE, committed when body returns ERROR_SUCCESS) or, inside a
// RegTransaction, a savepoint. Anything else than ERROR_SUCCESS from body
// undoes its writes.
long WithWrite(const std::function<long(Connection&)>& body);

// RegTransaction's steps on the calling thread.
long BeginThreadTransaction(int& depth);
long EndThreadTransaction(int depth, bool commit);

std::wstring StoreFile();
void CloseStore();

}  // namespace win::reg
