// The start-up's word on a settings store that cannot be used: which file,
// why, and whether what the user changes can be saved; nothing for a sound
// store.
#include "main/SettingsStoreReport.h"
#include "support/ErrorEntries.h"
#include "support/TempRegistry.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace {

TEST(SettingsStoreReport, NamesTheFileAndWhyOnlyWhenTheStoreCannotBeUsed) {
  struct Case {
    const char* what;
    void (*make)(const std::string& file);
    const wchar_t* why;  // null: nothing is reported
    const wchar_t* unsaved = L"nothing you change now can be saved";
  } cases[] = {
      {"sound", [](const std::string&) {}, nullptr},
      {"other bytes", [](const std::string& f) { std::ofstream(f) << std::string(9000, '%'); },
       L"could not be opened: the file is damaged or is not a settings file"},
      {"newer",
       [](const std::string& f) {
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db, "PRAGMA user_version = 9", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       L"could not be opened: the file was written by a newer version of Ravensight"},
      {"folder", [](const std::string& f) { std::filesystem::create_directory(f); },
       L"could not be opened: a folder or a link is where the file should be"},
      // Reads whole, but its table of the ids' counter has lost a column:
      // every new key or value fails.
      {"refusing every write",
       [](const std::string& f) {
         win::HKEY key = nullptr;
         win::RegCreateKeyEx(win::HKEY_CURRENT_USER, L"Servers\\S1", win::KEY_ALL_ACCESS, &key, nullptr);
         win::RegCloseKey(key);
         win::RegCloseStore();
         sqlite3* db = nullptr;
         sqlite3_open(f.c_str(), &db);
         sqlite3_exec(db,
                      "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = 'CREATE TABLE sqlite_sequence(name)' "
                      "WHERE name = 'sqlite_sequence'",
                      nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       L"can be seen but not saved: the file is damaged where new settings are written (database disk image is "
       L"malformed)",
       L"no change you make can be saved until that is mended. To keep them, use Full Export"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempRegistry registry;
    c.make(registry.file());
    win::RegCloseStore();
    ClearErrorLog();
    SettingsStoreReport::Report(win::RegCheckStore());
    const std::vector<ErrorEntry> errors = ErrorEntries();
    if (!c.why) {
      EXPECT_TRUE(errors.empty());
      continue;
    }
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].title, L"Registry Error");
    const std::wstring& text = errors[0].text;
    EXPECT_NE(text.find(L"\"" + win::Utf8ToWide(registry.file()) + L"\""), std::wstring::npos) << win::WideToUtf8(text);
    EXPECT_NE(text.find(c.why), std::wstring::npos) << win::WideToUtf8(text);
    EXPECT_NE(text.find(c.unsaved), std::wstring::npos) << win::WideToUtf8(text);
    win::RegCloseStore();
  }
  ClearErrorLog();
}

// The words for the stores that open but cannot be written, and for one
// that cannot be read at all.
TEST(SettingsStoreReport, AStoreThatCannotBeWrittenOrReadIsSaidSo) {
  const std::wstring file = L"/home/u/registry.db";
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::Full, L"database or disk is full"}, file),
            L"The settings in \"/home/u/registry.db\" cannot be saved: the disk is full (database or disk is full). "
            L"Nothing you change now can be saved until that is mended.");
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::ReadOnly, L"Read-only file system"}, file),
            L"The settings in \"/home/u/registry.db\" can be seen but not saved: the file or its folder cannot be "
            L"written (Read-only file system). Your servers and settings are shown as they were saved, but no change "
            L"you make can be saved until that is mended.");
  // Damaged where new keys and values go: read as a read-only one is, and
  // what reads can be carried to a new file.
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::WritesRefused, L"database disk image is malformed"}, file),
            L"The settings in \"/home/u/registry.db\" can be seen but not saved: the file is damaged where new "
            L"settings are written (database disk image is malformed). Your servers and settings are shown as they "
            L"were saved, but no change you make can be saved until that is mended. To keep them, use Full Export in "
            L"the Import/Export pane of the Settings tab, quit Ravensight, move \"/home/u/registry.db\" aside, start "
            L"Ravensight again and import that export.");
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::Unreadable, L"Permission denied"}, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: the file cannot be read (Permission "
            L"denied). Ravensight starts without the servers and settings saved there, and nothing you change now "
            L"can be saved. The file was left as it is.");
  // A full disk or a read-only one that kept the store from being opened at
  // all: the list is empty, and the words say so.
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::Full, L"disk I/O error", false}, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: the disk is full (disk I/O error). "
            L"Ravensight starts without the servers and settings saved there, and nothing you change now can be "
            L"saved. The file was left as it is. Make room on that disk and start Ravensight again to see them.");
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::LogUnreadable, L"Read-only file system", false}, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: its last changes are in "
            L"\"/home/u/registry.db-wal\", which cannot be read where nothing can be written beside it (Read-only "
            L"file system). Ravensight starts without the servers and settings saved there, and nothing you change "
            L"now can be saved. The file was left as it is. To see them, make that disk or folder writable, or copy "
            L"\"/home/u/registry.db\" together with \"/home/u/registry.db-wal\" to a folder that can be written, "
            L"and start Ravensight again.");
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::ReadOnly, L"Read-only file system", false}, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: the file or its folder cannot be "
            L"written (Read-only file system). Ravensight starts without the servers and settings saved there, and "
            L"nothing you change now can be saved. The file was left as it is.");
}

}  // namespace
