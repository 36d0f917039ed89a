// A registry whose every write fails, as a full or broken disk would make
// it: triggers in the store's file refuse inserts and updates of values
// until the object goes.
#pragma once

#include "win/registry.h"

#include <sqlite3.h>

#include <string>

class FailingRegistryWrites {
 public:
  explicit FailingRegistryWrites(const std::string& file) {
    win::RegCloseStore();
    if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) return;
    m_ok = sqlite3_exec(m_db,
                        "CREATE TRIGGER no_insert BEFORE INSERT ON reg_value BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
                        "CREATE TRIGGER no_update BEFORE UPDATE ON reg_value BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~FailingRegistryWrites() {
    if (!m_db) return;
    sqlite3_exec(m_db, "DROP TRIGGER IF EXISTS no_insert; DROP TRIGGER IF EXISTS no_update;", nullptr, nullptr,
                 nullptr);
    sqlite3_close(m_db);
    win::RegCloseStore();
  }
  FailingRegistryWrites(const FailingRegistryWrites&) = delete;
  FailingRegistryWrites& operator=(const FailingRegistryWrites&) = delete;
  bool Ok() const { return m_ok; }

 private:
  sqlite3* m_db = nullptr;
  bool m_ok = false;
};

// A registry whose writes all seem to work until their transaction commits,
// which then fails, as on a disk that fills while a batch is written: each
// value written leaves a deferred foreign-key violation behind.
class FailingRegistryCommits {
 public:
  explicit FailingRegistryCommits(const std::string& file) {
    win::RegCloseStore();
    if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) return;
    m_ok = sqlite3_exec(m_db,
                        "CREATE TABLE late_fault(ref INTEGER REFERENCES reg_key(id) DEFERRABLE INITIALLY DEFERRED);"
                        "CREATE TRIGGER late_fault_insert AFTER INSERT ON reg_value BEGIN "
                        "INSERT INTO late_fault VALUES(-1); END;",
                        nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~FailingRegistryCommits() {
    if (!m_db) return;
    sqlite3_exec(m_db, "DROP TRIGGER IF EXISTS late_fault_insert; DROP TABLE IF EXISTS late_fault;", nullptr, nullptr,
                 nullptr);
    sqlite3_close(m_db);
    win::RegCloseStore();
  }
  FailingRegistryCommits(const FailingRegistryCommits&) = delete;
  FailingRegistryCommits& operator=(const FailingRegistryCommits&) = delete;
  bool Ok() const { return m_ok; }

 private:
  sqlite3* m_db = nullptr;
  bool m_ok = false;
};
