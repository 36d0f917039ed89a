// Writes a value into the settings file as a person does with the sqlite3
// program (as the help's command sets the update addresses): the row of the
// value `name` in the key at `path` below the program's key, inserted or
// replaced, with `data` an SQL expression for its data column ('text',
// X'...', CAST('...' AS BLOB)). The key must exist. SQLITE_OK, or the
// library's code; what failed in `error`.
#pragma once

#include "RVServices/QFRegTool.h"
#include "win/registry.h"
#include "win/text.h"

#include <sqlite3.h>

#include <cstdint>
#include <string>

inline int WriteWithSql(const std::wstring& path, const std::wstring& name, win::DWORD type, const std::string& data,
                        std::string* error = nullptr) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open(win::WideToUtf8(win::RegStoreFile()).c_str(), &db);
  if (rc == SQLITE_OK) sqlite3_busy_timeout(db, 60000);
  // The key's id, one name of the path after the other from the root's.
  std::int64_t key = 0;
  const std::wstring full = std::wstring(QFRegTool::kRootPath) + (path.empty() ? L"" : L"\\" + path);
  for (std::size_t start = 0; rc == SQLITE_OK && start <= full.size();) {
    std::size_t end = full.find(L'\\', start);
    if (end == std::wstring::npos) end = full.size();
    std::string fold;
    win::RegFoldName(full.substr(start, end - start).c_str(), fold);
    sqlite3_stmt* s = nullptr;
    rc = sqlite3_prepare_v2(db, "SELECT id FROM reg_key WHERE parent = ? AND fold = ?", -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      sqlite3_bind_int64(s, 1, key);
      sqlite3_bind_text(s, 2, fold.c_str(), -1, SQLITE_TRANSIENT);
      rc = sqlite3_step(s) == SQLITE_ROW ? SQLITE_OK : SQLITE_NOTFOUND;
      if (rc == SQLITE_OK) key = sqlite3_column_int64(s, 0);
    }
    sqlite3_finalize(s);
    start = end + 1;
  }
  std::string fold;
  win::RegFoldName(name.c_str(), fold);
  const std::string sql = "INSERT INTO reg_value(key, name, fold, type, data) VALUES (?, ?, ?, ?, " + data +
                          ") ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data";
  sqlite3_stmt* s = nullptr;
  if (rc == SQLITE_OK) rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_int64(s, 1, key);
    sqlite3_bind_text(s, 2, win::WideToUtf8(name).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(s, 3, fold.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s, 4, type);
    rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : sqlite3_errcode(db);
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_OK && error) *error = rc == SQLITE_NOTFOUND ? "no such key" : sqlite3_errmsg(db);
  sqlite3_close(db);
  return rc;
}
