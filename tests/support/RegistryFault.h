// Registry faults a full or broken disk would make, put into the store's
// file as triggers until the object goes.
#pragma once

#include "win/registry.h"

#include <sqlite3.h>

#include <string>

// Installs its SQL into the registry file, and its clean-up SQL at the end;
// the store is closed both times so that it opens the file anew.
class RegistryFault {
 public:
  RegistryFault(const std::string& file, const char* install, const char* remove) : m_remove(remove) {
    win::RegCloseStore();
    if (sqlite3_open(file.c_str(), &m_db) != SQLITE_OK) return;
    m_ok = sqlite3_exec(m_db, install, nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  ~RegistryFault() {
    if (!m_db) return;
    sqlite3_exec(m_db, m_remove, nullptr, nullptr, nullptr);
    sqlite3_close(m_db);
    win::RegCloseStore();
  }
  RegistryFault(const RegistryFault&) = delete;
  RegistryFault& operator=(const RegistryFault&) = delete;
  bool Ok() const { return m_ok; }

 private:
  sqlite3* m_db = nullptr;
  const char* m_remove;
  bool m_ok = false;
};

// Every registry write fails, as on a full disk.
class FailingRegistryWrites : public RegistryFault {
 public:
  explicit FailingRegistryWrites(const std::string& file)
      : RegistryFault(file,
                      "CREATE TRIGGER no_insert BEFORE INSERT ON reg_value BEGIN SELECT RAISE(ABORT, 'disk full'); END;"
                      "CREATE TRIGGER no_update BEFORE UPDATE ON reg_value BEGIN SELECT RAISE(ABORT, 'disk full'); END;",
                      "DROP TRIGGER IF EXISTS no_insert; DROP TRIGGER IF EXISTS no_update;") {}
};

// A registry whose writes all seem to work until their transaction commits,
// which then fails, as on a disk that fills while a batch is written: each
// value written leaves a deferred foreign-key violation behind.
class FailingRegistryCommits : public RegistryFault {
 public:
  explicit FailingRegistryCommits(const std::string& file)
      : RegistryFault(file,
                      "CREATE TABLE late_fault(ref INTEGER REFERENCES reg_key(id) DEFERRABLE INITIALLY DEFERRED);"
                      "CREATE TRIGGER late_fault_insert AFTER INSERT ON reg_value BEGIN "
                      "INSERT INTO late_fault VALUES(-1); END;",
                      "DROP TRIGGER IF EXISTS late_fault_insert; DROP TABLE IF EXISTS late_fault;") {}
};
