// The start-up's word on a settings store that cannot be used: which file,
// why, and whether what the user changes can be saved; nothing for a sound
// store.
#include "main/SettingsStoreReport.h"
#include "support/ErrorEntries.h"
#include "support/HelpCommand.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TempRegistry.h"
#include "update/HttpUpdateService.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

namespace {

using win::BYTE;
using win::DWORD;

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
       L"registry.db\" is a folder, not a file. Ravensight starts without"},
      // Told by what is there, never by SQLite's words for it ("disk I/O
      // error", "unable to open database file").
      {"a folder as the journal", [](const std::string& f) { std::filesystem::create_directory(f + "-journal"); },
       L"registry.db-journal\" is a folder, not a file. Ravensight starts without"},
      {"a folder as the log", [](const std::string& f) { std::filesystem::create_directory(f + "-wal"); },
       L"registry.db-wal\" is a folder, not a file. Ravensight starts without"},
      {"/dev/null as the log", [](const std::string& f) { std::filesystem::create_symlink("/dev/null", f + "-wal"); },
       L"registry.db-wal\" is a link (to a device, \"/dev/null\"), not a file."},
      {"/dev/null as the journal",
       [](const std::string& f) { std::filesystem::create_symlink("/dev/null", f + "-journal"); },
       L"registry.db-journal\" is a link (to a device, \"/dev/null\"), not a file."},
      // SQLite keeps the file the link leads to.
      {"a link to the store",
       [](const std::string& f) {
         win::HKEY key = nullptr;
         win::RegCreateKeyEx(win::HKEY_CURRENT_USER, L"Servers\\S1", win::KEY_ALL_ACCESS, &key, nullptr);
         win::RegCloseKey(key);
         win::RegCloseStore();
         std::filesystem::rename(f, f + ".real");
         std::filesystem::create_symlink(f + ".real", f);
       },
       nullptr},
      {"a link to nothing", [](const std::string& f) { std::filesystem::create_symlink(f + ".gone", f); },
       L"registry.db.gone\", which does not exist. Ravensight starts without"},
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

// The settings file moved aside without its log: the log, which holds the
// file's last changes, is kept under a name of its own before the new file
// is made (SQLite would drop it), byte for byte, and the report says where.
TEST(SettingsStoreReport, ALogFoundWithoutItsFileIsKeptAsideAndToldWhere) {
  TempRegistry registry;
  const std::string moved = registry.folder() + "/moved.db";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(moved.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t(a); "
                           "INSERT INTO t VALUES('the last change');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    std::filesystem::copy_file(moved + "-wal", registry.file() + "-wal");
    sqlite3_close(db);
  }
  std::ifstream in(registry.file() + "-wal", std::ios::binary);
  const std::string log((std::istreambuf_iterator<char>(in)), {});
  ASSERT_FALSE(log.empty());
  win::RegCloseStore();
  ClearErrorLog();
  const win::StoreCheck check = win::RegCheckStore();
  EXPECT_EQ(check.problem, win::StoreProblem::None);
  SettingsStoreReport::Report(check);
  win::RegCloseStore();
  ASSERT_EQ(check.keptAside.size(), 1u);
  const std::string kept = win::WideToUtf8(check.keptAside[0]);
  EXPECT_EQ(std::filesystem::path(kept).parent_path(), std::filesystem::path(registry.folder()));
  std::ifstream keptIn(kept, std::ios::binary);
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(keptIn)), {}) == log) << "the log was not kept as it was";
  // Named so that it pairs with no file by itself.
  EXPECT_FALSE(std::filesystem::exists(kept.substr(0, kept.size() - 4)));
  const std::vector<ErrorEntry> errors = ErrorEntries();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find(L"\"" + check.keptAside[0] + L"\""), std::wstring::npos)
      << win::WideToUtf8(errors[0].text);
  ClearErrorLog();
  // With a problem of the new file, after it.
  win::StoreCheck full{win::StoreProblem::Full, L"database or disk is full"};
  full.keptAside = {L"/home/u/registry.db.orphaned-20261216-204500-wal"};
  EXPECT_EQ(SettingsStoreReport::Text(full, L"/home/u/registry.db"),
            L"The settings in \"/home/u/registry.db\" cannot be saved: the disk is full (database or disk is full). "
            L"Nothing you change now can be saved until that is mended. Make room on that disk and start Ravensight "
            L"again. The last changes of a settings file were found in \"/home/u/registry.db-wal\" beside no such "
            L"file, and were kept as \"/home/u/registry.db.orphaned-20261216-204500-wal\": Ravensight started with a "
            L"new settings file. If you moved that settings file aside, move this one beside it under its name "
            L"followed by \"-wal\" (for \"/home/u/registry.db.damaged\", \"/home/u/registry.db.damaged-wal\"), so "
            L"that its changes are read with it.");
}

// SQLite's words run over lines (integrity_check lists its faults one a
// line): every message quotes them on one line, with no control character.
TEST(SettingsStoreReport, TellsTheSystemsWordsOnOneLine) {
  const std::wstring words = L"*** in database main ***\nPage 9: btreeInitPage() returns error code 11\r\n\x1b[0m";
  for (const win::StoreProblem problem :
       {win::StoreProblem::Damaged, win::StoreProblem::ReadOnly, win::StoreProblem::Unreadable, win::StoreProblem::Full,
        win::StoreProblem::LogUnreadable, win::StoreProblem::WritesRefused, win::StoreProblem::TooLarge,
        win::StoreProblem::Other}) {
    for (const bool readable : {true, false}) {
      const std::wstring text = SettingsStoreReport::Text({problem, words, readable}, L"/home/u/registry.db");
      SCOPED_TRACE(win::WideToUtf8(text));
      EXPECT_NE(text.find(L"*** in database main ***; Page 9: btreeInitPage() returns error code 11; [0m"),
                std::wstring::npos);
      EXPECT_EQ(std::count_if(text.begin(), text.end(), [](wchar_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }),
                0);
    }
  }
}

// The words for the stores that open but cannot be written, and for one
// that cannot be read at all.
TEST(SettingsStoreReport, AStoreThatCannotBeWrittenOrReadIsSaidSo) {
  const std::wstring file = L"/home/u/registry.db";
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::Full, L"database or disk is full"}, file),
            L"The settings in \"/home/u/registry.db\" cannot be saved: the disk is full (database or disk is full). "
            L"Nothing you change now can be saved until that is mended. Make room on that disk and start Ravensight "
            L"again.");
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::ReadOnly, L"Read-only file system"}, file),
            L"The settings in \"/home/u/registry.db\" can be seen but not saved: the file or its folder cannot be "
            L"written (Read-only file system). Your servers and settings are shown as they were saved, but no change "
            L"you make can be saved until that is mended. To save changes, quit Ravensight, make the file and its "
            L"folder writable and start Ravensight again.");
  // Damaged where new keys and values go: read as a read-only one is, and
  // what reads can be carried to a new file.
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::WritesRefused, L"database disk image is malformed"}, file),
            L"The settings in \"/home/u/registry.db\" can be seen but not saved: the file is damaged where new "
            L"settings are written (database disk image is malformed). Your servers and settings are shown as they "
            L"were saved, but no change you make can be saved until that is mended. To keep them, use Full Export in "
            L"the Import/Export pane of the Settings tab, quit Ravensight, move \"/home/u/registry.db\" aside to "
            L"\"/home/u/registry.db.damaged\" (or another name), and \"/home/u/registry.db-wal\" and "
            L"\"/home/u/registry.db-journal\" where they are (they may hold its last changes) to "
            L"\"/home/u/registry.db.damaged-wal\" and \"/home/u/registry.db.damaged-journal\" (that name followed "
            L"by -wal and -journal), start Ravensight again and import that export.");
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::Unreadable, L"Permission denied"}, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: the file cannot be read (Permission "
            L"denied). Ravensight starts without the servers and settings saved there, and nothing you change now "
            L"can be saved. The file was left as it is. Quit Ravensight, let your user read and write it (it must be "
            L"yours; chmod u+rw \"/home/u/registry.db\") and start Ravensight again.");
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
            L"nothing you change now can be saved. The file was left as it is. To see them and save changes, quit "
            L"Ravensight, make the file and its folder writable and start Ravensight again.");
}

// A side file that is no file is named with what it is, and the way out is
// to move it aside; a link there to a file gives way to that file, which may
// hold the last changes. A store through a link is named by the file it
// leads to, where its log and journal are, and starting afresh leaves the
// link leading to a new file. What was kept aside beside an empty file says
// so.
TEST(SettingsStoreReport, SaysWhatWasFoundAndAWayOutThatWorks) {
  const std::wstring file = L"/home/u/registry.db";
  win::StoreCheck folder{win::StoreProblem::SideNotAFile, L"\"/home/u/registry.db-journal\" is a folder, not a file",
                         false};
  folder.side = L"/home/u/registry.db-journal";
  EXPECT_EQ(SettingsStoreReport::Text(folder, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: \"/home/u/registry.db-journal\" is a "
            L"folder, not a file. Ravensight starts without the servers and settings saved there, and nothing you "
            L"change now can be saved. The file was left as it is. Quit Ravensight, move "
            L"\"/home/u/registry.db-journal\" aside (give it another name: it holds nothing of the settings) and "
            L"start Ravensight again: the settings are then read as they were saved.");
  // A link to a device holds nothing: nothing is said of keeping what is in it.
  win::StoreCheck device{win::StoreProblem::SideNotAFile,
                         L"\"/home/u/registry.db-wal\" is a link (to a device, \"/dev/null\"), not a file", false};
  device.side = L"/home/u/registry.db-wal";
  EXPECT_EQ(SettingsStoreReport::Text(device, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: \"/home/u/registry.db-wal\" is a link (to "
            L"a device, \"/dev/null\"), not a file. Ravensight starts without the servers and settings saved there, "
            L"and nothing you change now can be saved. The file was left as it is. Quit Ravensight, move "
            L"\"/home/u/registry.db-wal\" aside (give it another name: it holds nothing of the settings) and start "
            L"Ravensight again: the settings are then read as they were saved.");
  win::StoreCheck link{win::StoreProblem::SideNotAFile,
                       L"\"/home/u/registry.db-wal\" is a link (to a file, \"/data/wal\"), not a file", false};
  link.side = L"/home/u/registry.db-wal";
  link.sideLeadsTo = L"/data/wal";
  EXPECT_EQ(SettingsStoreReport::Text(link, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: \"/home/u/registry.db-wal\" is a link (to "
            L"a file, \"/data/wal\"), not a file. Ravensight starts without the servers and settings saved there, "
            L"and nothing you change now can be saved. The file was left as it is. Quit Ravensight, move "
            L"\"/data/wal\" to \"/home/u/registry.db-wal\" (in the link's place: it may hold the last changes of the "
            L"settings, which are then read with them) and start Ravensight again.");
  win::StoreCheck damaged{win::StoreProblem::Damaged, L"database disk image is malformed", false};
  damaged.linkedTo = L"/data/settings.db";
  const std::wstring text = SettingsStoreReport::Text(damaged, file);
  EXPECT_EQ(text.rfind(L"The settings in \"/data/settings.db\" (where \"/home/u/registry.db\" leads) could not be "
                       L"opened: the file is damaged",
                       0),
            0u)
      << win::WideToUtf8(text);
  EXPECT_NE(text.find(L"move \"/data/settings.db\" aside to \"/data/settings.db.damaged\" (or another name), and "
                      L"\"/data/settings.db-wal\" and \"/data/settings.db-journal\" where they are (they may hold its "
                      L"last changes) to \"/data/settings.db.damaged-wal\" and \"/data/settings.db.damaged-journal\" "
                      L"(that name followed by -wal and -journal), make an empty file in its place (touch "
                      L"\"/data/settings.db\": \"/home/u/registry.db\" leads there) and start Ravensight again"),
            std::wstring::npos)
      << win::WideToUtf8(text);
  win::StoreCheck nowhere{win::StoreProblem::NotAFile,
                          L"\"/home/u/registry.db\" is a link to \"/data/settings.db\", which does not exist", false};
  nowhere.linkedTo = L"/data/settings.db";
  EXPECT_EQ(SettingsStoreReport::Text(nowhere, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: \"/home/u/registry.db\" is a link to "
            L"\"/data/settings.db\", which does not exist. Ravensight starts without the servers and settings saved "
            L"there, and nothing you change now can be saved. What is there was left as it is. Quit Ravensight and "
            L"make the link lead to your settings file (put the file back where it leads, or make the disk that "
            L"holds it reachable), or move the link aside to start afresh with a new settings file in its place; "
            L"then start Ravensight again.");
  win::StoreCheck empty;
  empty.keptAside = {L"/home/u/registry.db.orphaned-20261216-204500-wal"};
  empty.keptBesideEmptyFile = true;
  EXPECT_EQ(SettingsStoreReport::Text(empty, file).rfind(
                L"The last changes of a settings file were found in \"/home/u/registry.db-wal\" beside an empty file "
                L"of that name, and were kept as \"/home/u/registry.db.orphaned-20261216-204500-wal\"",
                0),
            0u);
}

// Every problem the user is told of says what to do, after what it is. A
// damaged store: how to start afresh with settings that are saved, that the
// damaged file is kept, and where the help tells how to take out what can
// still be read.
TEST(SettingsStoreReport, EveryProblemToldSaysWhatToDo) {
  const std::wstring file = L"/home/u/registry.db";
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::Damaged, L"no such column: data", false}, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: the file is damaged or is not a settings "
            L"file (no such column: data). Ravensight starts without the servers and settings saved there, and "
            L"nothing you change now can be saved. The file was left as it is. Quit Ravensight, move "
            L"\"/home/u/registry.db\" aside to \"/home/u/registry.db.damaged\" (or another name), and "
            L"\"/home/u/registry.db-wal\" and \"/home/u/registry.db-journal\" where they are (they may hold its last "
            L"changes) to \"/home/u/registry.db.damaged-wal\" and \"/home/u/registry.db.damaged-journal\" (that name "
            L"followed by -wal and -journal) and start Ravensight again: it then starts afresh with settings that are "
            L"saved, and the files moved aside are kept as they are. The help gives, under \"A damaged settings file\", a command that "
            L"moves the three aside, and one that then copies the servers and settings that can still be read from "
            L"them into the new file: run that one at any time while Ravensight is not running; what the new file "
            L"holds by then is kept.");
  EXPECT_EQ(SettingsStoreReport::Text({win::StoreProblem::TooLarge, L"1100 MB, more than the 1024 MB that can be "
                                                                     L"checked", false}, file),
            L"The settings in \"/home/u/registry.db\" could not be opened: a change to it was left unfinished in "
            L"\"/home/u/registry.db-journal\", and the two are too large to be checked before that change is undone "
            L"(1100 MB, more than the 1024 MB that can be checked). Ravensight starts without the servers and "
            L"settings saved there, and nothing you change now can be saved. The file was left as it is. To see "
            L"them, quit Ravensight, keep a copy of both files, undo that change with the command that the help gives "
            L"under \"A settings file too large to check\" and start Ravensight again.");
  // The rest: what is said after the problem, for each.
  struct Case {
    win::StoreProblem problem;
    bool readable;
    const wchar_t* remedy;
  } cases[] = {
      {win::StoreProblem::NotAFile, false, L"What is there was left as it is. Quit Ravensight, move what is there aside"},
      {win::StoreProblem::Newer, false, L"To see them, use the newer version of Ravensight. To use this version, quit "
                                        L"Ravensight, move \"/home/u/registry.db\" aside"},
      {win::StoreProblem::Unreadable, false, L"Quit Ravensight, let your user read and write it"},
      {win::StoreProblem::ReadOnly, true, L"To save changes, quit Ravensight, make the file and its folder writable"},
      {win::StoreProblem::ReadOnly, false, L"To see them and save changes, quit Ravensight, make the file"},
      {win::StoreProblem::Full, true, L"Make room on that disk and start Ravensight again."},
      {win::StoreProblem::Full, false, L"Make room on that disk and start Ravensight again to see them."},
      {win::StoreProblem::LogUnreadable, false, L"To see them, make that disk or folder writable"},
      {win::StoreProblem::WritesRefused, true, L"To keep them, use Full Export"},
      {win::StoreProblem::Other, true, L"Nothing you change now can be saved until that is mended. Quit Ravensight "
                                       L"and start it again. Should this be told again, to keep your servers, use Full "
                                       L"Export"},
      {win::StoreProblem::Other, false, L"The file was left as it is. Quit Ravensight and start it again. Should this "
                                        L"be told again, quit Ravensight, move \"/home/u/registry.db\" aside"},
  };
  for (const Case& c : cases) {
    const std::wstring text = SettingsStoreReport::Text({c.problem, L"words", c.readable}, file);
    SCOPED_TRACE(win::WideToUtf8(text));
    EXPECT_NE(text.find(c.remedy), std::wstring::npos);
    EXPECT_EQ(text.back(), L'.');
  }
}


// The command with this id in the help page the build installs.
std::string HelpsCommand(const std::string& id) { return HelpCommand(BinDir(), id); }

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every key and value of the store as the registry reads it, one line each.
void Tree(win::HKEY key, const std::string& path, std::set<std::string>& out) {
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    DWORD length = 512, type = 0;
    BYTE data[4096];
    DWORD size = sizeof data;
    if (win::RegEnumValue(key, i, name, &length, &type, data, &size) != win::ERROR_SUCCESS) break;
    out.insert(path + "=" + win::WideToUtf8(std::wstring(name, length)) + ":" + std::to_string(type) + ":" +
               std::string(reinterpret_cast<const char*>(data), size));
  }
  for (DWORD i = 0;; ++i) {
    wchar_t name[512];
    DWORD length = 512;
    if (win::RegEnumKeyEx(key, i, name, &length) != win::ERROR_SUCCESS) break;
    const std::string sub = path + "\\" + win::WideToUtf8(std::wstring(name, length));
    out.insert(sub);
    win::HKEY child = nullptr;
    if (win::RegOpenKeyEx(key, name, win::KEY_READ, &child) != win::ERROR_SUCCESS) continue;
    Tree(child, sub, out);
    win::RegCloseKey(child);
  }
}

std::set<std::string> Tree() {
  std::set<std::string> out;
  Tree(win::HKEY_CURRENT_USER, "", out);
  return out;
}

// The settings of `servers` servers, with a value name across two lines and
// one outside ASCII; what the registry then reads.
std::set<std::string> MakeServers(int servers) {
  for (int i = 0; i < servers; ++i) {
    win::HKEY key = nullptr;
    if (win::RegCreateKeyEx(win::HKEY_CURRENT_USER, (L"Servers\\S" + std::to_wstring(i)).c_str(), win::KEY_ALL_ACCESS,
                            &key, nullptr) != win::ERROR_SUCCESS)
      return {};
    const std::wstring text = L"server " + std::to_wstring(i) + std::wstring(200, L'x');
    for (const wchar_t* name : {L"Name", L"Address", L"two\nlines", L"\u00e9t\u00e9"})
      win::RegSetValueEx(key, name, win::REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                         static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    const DWORD port = 27960 + static_cast<DWORD>(i);
    win::RegSetValueEx(key, L"Port", win::REG_DWORD, reinterpret_cast<const BYTE*>(&port), 4);
    win::RegCloseKey(key);
  }
  return Tree();
}

// A user's home whose settings file, in its usual place, holds `servers`
// servers (their names in `saved`); the store closed.
struct UserWithServers {
  explicit UserWithServers(int servers) {
    std::filesystem::create_directories(folder);
    setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
    win::RegCloseStore();
    saved = MakeServers(servers);
    win::RegCloseStore();
  }
  TempDir home{"rvhome"};
  std::filesystem::path folder = home.Path() / ".config" / "ravensight";
  std::string file = (folder / "registry.db").string();
  std::set<std::string> saved;
};

// Every name in `folder` and below it, relative to it.
std::set<std::string> FilesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    names.insert(std::filesystem::relative(it->path(), folder).string());
  return names;
}

std::set<std::string> Joined(std::set<std::string> a, const std::set<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The help's commands run with their temporary files in a folder of the
// test's, to see that nothing is left there.
struct TemporaryFolder {
  explicit TemporaryFolder(const std::filesystem::path& path) : path(path) {
    std::filesystem::create_directories(path);
    if (const char* was = std::getenv("TMPDIR")) previous = was;
    setenv("TMPDIR", path.c_str(), 1);
  }
  ~TemporaryFolder() {
    if (previous.empty()) unsetenv("TMPDIR");
    else setenv("TMPDIR", previous.c_str(), 1);
  }
  std::filesystem::path path;
  std::string previous;
};

// A writer of the store `file` kept without a log, stopped halfway: the
// file as it left it (`halfway`) with its rollback journal beside it.
void LeaveAWriterHalfway(const std::string& file, std::string& halfway, std::string& journal) {
  const TempDir apart{"rvwriter"};
  const std::string writer = (apart / "writer.db").string();
  std::string store = Bytes(file);
  ASSERT_GT(store.size(), 100u);
  store[18] = store[19] = 1;
  std::ofstream(writer, std::ios::binary) << store;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(writer.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN IMMEDIATE; UPDATE reg_value SET data = zeroblob(length(data));",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  halfway = Bytes(writer);
  journal = Bytes(writer + "-journal");
  sqlite3_close(db);
  ASSERT_FALSE(journal.empty());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << halfway;
  std::ofstream(file + "-journal", std::ios::binary | std::ios::trunc) << journal;
}

// What a user does as the damaged store's message and the help say: quit,
// move the file aside with the help's command, start afresh (the new file
// takes what is changed), quit, run the help's command, start again. From a
// store that reads whole but not as the registry reads (a column renamed)
// every key and value comes back, beside what the new file holds; from one
// cut short, what can still be read and nothing else; from one that holds
// nothing readable, nothing, and the new file is left as it was. The
// damaged file is only read, and the command leaves no file behind.
TEST(SettingsStoreReport, TheHelpsCommandTakesWhatCanBeReadOutOfADamagedStore) {
  const std::string aside = HelpsCommand("store-aside");
  const std::string command = HelpsCommand("store-recover");
  ASSERT_NE(aside.find(".damaged"), std::string::npos) << aside;
  ASSERT_NE(command.find(".damaged"), std::string::npos) << command;
  struct Case {
    const char* what;
    std::string (*damage)(const std::string& bytes);
    const char* damagedWords;  // in the check's detail
  } cases[] = {
      {"a column renamed",
       [](const std::string& bytes) {
         std::string damaged = bytes;
         const std::size_t at = damaged.find("data BLOB NOT NULL");
         if (at != std::string::npos) damaged.replace(at, 4, "datx");
         return damaged;
       },
       "no such column: data"},
      {"cut short", [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }, ""},
      {"nothing readable", [](const std::string& bytes) { return std::string(bytes.size(), '%'); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UserWithServers user(120);
    ASSERT_FALSE(user.saved.empty());
    const std::filesystem::path& folder = user.folder;
    const std::string& file = user.file;
    const std::set<std::string>& saved = user.saved;
    const std::string damaged = c.damage(Bytes(file));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    const win::StoreCheck check = win::RegCheckStore();
    ASSERT_EQ(check.problem, win::StoreProblem::Damaged) << win::WideToUtf8(check.detail);
    EXPECT_NE(win::WideToUtf8(check.detail).find(c.damagedWords), std::string::npos) << win::WideToUtf8(check.detail);
    EXPECT_NE(SettingsStoreReport::Text(check, win::Utf8ToWide(file)).find(L"under \"A damaged settings file\""),
              std::wstring::npos);
    win::RegCloseStore();

    std::string output;
    ASSERT_EQ(RunAsUser(aside, user.home.Path(), output), 0) << output;
    EXPECT_NE(output.find("Moved " + file + " to " + file + ".damaged.\n"), std::string::npos) << output;
    ASSERT_FALSE(std::filesystem::exists(file));
    ASSERT_EQ(win::RegCheckStore().problem, win::StoreProblem::None);
    {
      // What a first start writes: keys whose ids the damaged file's keys had.
      win::HKEY key = nullptr;
      ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, L"SOFTWARE\\Quillfeather\\Ravensight\\3.4\\Window",
                                    win::KEY_ALL_ACCESS, &key, nullptr),
                win::ERROR_SUCCESS);
      const DWORD left = 40;
      ASSERT_EQ(win::RegSetValueEx(key, L"Left", win::REG_DWORD, reinterpret_cast<const BYTE*>(&left), 4),
                win::ERROR_SUCCESS);
      win::RegCloseKey(key);
    }
    const std::set<std::string> afresh = Tree();
    win::RegCloseStore();

    const TemporaryFolder temporary(user.home.Path() / "tmp");
    const int status = RunAsUser(command, user.home.Path(), output);
    EXPECT_TRUE(Bytes(file + ".damaged") == damaged) << "the damaged file was written";
    EXPECT_TRUE(FilesIn(temporary.path).empty()) << "left: " << *FilesIn(temporary.path).begin();
    const std::set<std::string> stores = {"registry.db", "registry.db-wal", "registry.db-shm", "registry.db.damaged",
                                          "registry.db.damaged-wal", "registry.db.damaged-shm"};
    for (const std::string& name : FilesIn(folder)) EXPECT_EQ(stores.count(name), 1u) << "left: " << name;
    const win::StoreCheck after = win::RegCheckStore();
    EXPECT_EQ(after.problem, win::StoreProblem::None) << win::WideToUtf8(after.detail);
    const std::set<std::string> now = Tree();
    if (c.damage == cases[0].damage) {
      EXPECT_EQ(status, 0) << output;
      EXPECT_EQ(output.rfind("Copied from " + file + ".damaged into " + file + ": 120 servers, ", 0), 0u) << output;
      EXPECT_TRUE(now == Joined(saved, afresh)) << now.size() << " entries read, " << saved.size() << " saved";
    } else if (c.damage == cases[1].damage) {
      EXPECT_EQ(status, 0) << output;
      EXPECT_EQ(output.rfind("Copied from " + file + ".damaged into " + file + ": ", 0), 0u) << output;
      std::size_t kept = 0;
      for (const std::string& entry : now) {
        EXPECT_EQ(saved.count(entry) + afresh.count(entry), 1u) << "not saved: " << entry.substr(0, 80);
        kept += saved.count(entry);
      }
      EXPECT_GT(kept, 0u) << "nothing taken out";
      EXPECT_LT(kept, saved.size());
      for (const std::string& entry : afresh) EXPECT_EQ(now.count(entry), 1u) << "lost: " << entry;
    } else {
      EXPECT_NE(status, 0);
      EXPECT_EQ(output, "Nothing could be read from " + file + ".damaged. Nothing was changed.\n");
      EXPECT_TRUE(now == afresh) << "the new file was changed";
    }
    // The new file is written as any other.
    win::HKEY key = nullptr;
    EXPECT_EQ(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, L"Servers\\New", win::KEY_ALL_ACCESS, &key, nullptr),
              win::ERROR_SUCCESS);
    win::RegCloseKey(key);
    win::RegCloseStore();
  }
  unsetenv("RAVENSIGHT_REGISTRY");
}

// Settings kept through a link: the help's commands, run as given, work on
// the file it leads to: they move it aside with its log, leave an empty file
// where the link leads for the next start to use, and take the servers back
// out; the link stays.
TEST(SettingsStoreReport, TheHelpsCommandsWorkOnTheFileALinkedStoreLeadsTo) {
  UserWithServers user(20);
  const std::filesystem::path data = user.home.Path() / "data";
  std::filesystem::create_directories(data);
  const std::string real = (data / "registry.db").string();
  std::filesystem::rename(user.file, real);
  std::filesystem::create_symlink(real, user.file);
  std::string damaged = Bytes(real);
  const std::size_t at = damaged.find("data BLOB NOT NULL");
  ASSERT_NE(at, std::string::npos);
  damaged.replace(at, 4, "datx");
  std::ofstream(real, std::ios::binary | std::ios::trunc) << damaged;
  const win::StoreCheck check = win::RegCheckStore();
  ASSERT_EQ(check.problem, win::StoreProblem::Damaged) << win::WideToUtf8(check.detail);
  EXPECT_EQ(win::WideToUtf8(check.linkedTo), real);
  win::RegCloseStore();

  const TemporaryFolder temporary(user.home.Path() / "tmp");
  std::string output;
  ASSERT_EQ(RunAsUser(HelpsCommand("store-aside"), user.home.Path(), output), 0) << output;
  EXPECT_NE(output.find("Moved " + real + " to " + real + ".damaged.\n"), std::string::npos) << output;
  EXPECT_NE(output.find("Made an empty " + real + ", where " + user.file + " leads"), std::string::npos) << output;
  EXPECT_TRUE(Bytes(real + ".damaged") == damaged);
  EXPECT_TRUE(std::filesystem::is_symlink(user.file));
  EXPECT_EQ(std::filesystem::file_size(real), 0u);
  const win::StoreCheck afresh = win::RegCheckStore();
  EXPECT_EQ(afresh.problem, win::StoreProblem::None) << win::WideToUtf8(afresh.detail);
  EXPECT_TRUE(afresh.keptAside.empty());
  const std::set<std::string> made = Tree();
  win::RegCloseStore();
  ASSERT_EQ(RunAsUser(HelpsCommand("store-recover"), user.home.Path(), output), 0) << output;
  EXPECT_EQ(output.rfind("Copied from " + real + ".damaged into " + real + ": 20 servers, ", 0), 0u) << output;
  EXPECT_EQ(win::RegCheckStore().problem, win::StoreProblem::None);
  EXPECT_TRUE(Tree() == Joined(user.saved, made));
  win::RegCloseStore();
  EXPECT_TRUE(std::filesystem::is_symlink(user.file));
  unsetenv("RAVENSIGHT_REGISTRY");
}

// The variables that place the store, set for this process as a user's
// session has them (HOME too, which the usual place follows), and as lines
// for the user's shell; put back as they were at the end.
class SessionPlace {
 public:
  SessionPlace(const std::filesystem::path& home, const std::string& config, const std::string& registry) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "RAVENSIGHT_REGISTRY"}) {
      const char* was = std::getenv(name);
      m_was.emplace_back(name, was ? std::optional<std::string>(was) : std::nullopt);
    }
    setenv("HOME", home.c_str(), 1);
    Set("XDG_CONFIG_HOME", config);
    Set("RAVENSIGHT_REGISTRY", registry);
    win::RegCloseStore();
  }
  ~SessionPlace() {
    win::RegCloseStore();
    for (const auto& [name, value] : m_was)
      value ? setenv(name, value->c_str(), 1) : unsetenv(name);
  }
  SessionPlace(const SessionPlace&) = delete;
  SessionPlace& operator=(const SessionPlace&) = delete;
  const std::string& Exports() const { return m_exports; }

 private:
  void Set(const char* name, const std::string& value) {
    if (value.empty()) {
      unsetenv(name);
      return;
    }
    setenv(name, value.c_str(), 1);
    m_exports += "export " + std::string(name) + "='" + value + "'\n";
  }
  std::vector<std::pair<const char*, std::optional<std::string>>> m_was;
  std::string m_exports;
};

// The help's commands copied as printed and run from the home folder, on a
// store in each place the program keeps it: the usual one, XDG_CONFIG_HOME's,
// the file RAVENSIGHT_REGISTRY names (not called registry.db) and the file a
// registry.db that is a link leads to (through a relative link, as a
// dotfiles folder makes). On each, as a user does after the damaged store's
// message: the store moved aside, a start that adds a server (through the
// link, into the file it leads to), every server taken back out beside it,
// then a writer's unfinished change undone, and the update addresses set
// where the program reads them. Each names the files it worked on in full.
TEST(SettingsStoreReport, TheHelpsCommandsWorkAsPrintedWhereverTheStoreIs) {
  const std::string aside = HelpsCommand("store-aside");
  const std::string recover = HelpsCommand("store-recover");
  const std::string journal = HelpsCommand("store-journal");
  const std::string address = HelpsCommand("update-address");
  ASSERT_FALSE(aside.empty() || recover.empty() || journal.empty() || address.empty());
  const std::string checkUrl = "https://dl.example/ravensight/version.txt";
  ASSERT_NE(address.find("'" + checkUrl + "'"), std::string::npos) << address;
  const struct {
    const char* what;
    const char* config;    // XDG_CONFIG_HOME below the home, or none
    const char* registry;  // RAVENSIGHT_REGISTRY below the home, or none
    const char* linkTo;    // what ~/.config/ravensight/registry.db leads to, or no link
    const char* file;      // the file the program keeps, below the home
  } places[] = {
      {"the usual place", "", "", "", ".config/ravensight/registry.db"},
      {"XDG_CONFIG_HOME", "config", "", "", "config/ravensight/registry.db"},
      {"RAVENSIGHT_REGISTRY", "", "stores/mine.db", "", "stores/mine.db"},
      {"a link", "", "", "../../otherdisk/settings.db", "otherdisk/settings.db"},
  };
  // Each place on its own: a step that fails ends its place only.
  for (const auto& place : places) [&] {
    SCOPED_TRACE(place.what);
    TempDir home{"rvhome"};
    const auto below = [&](const char* path) { return *path ? (home.Path() / path).string() : std::string(); };
    const std::string file = below(place.file);
    const std::string link = (home.Path() / ".config" / "ravensight" / "registry.db").string();
    if (*place.linkTo) {
      std::filesystem::create_directories(std::filesystem::path(file).parent_path());
      std::filesystem::create_directories(std::filesystem::path(link).parent_path());
      std::ofstream(file) << "";
      std::filesystem::create_symlink(place.linkTo, link);
    }
    const SessionPlace session(home.Path(), below(place.config), below(place.registry));
    const TemporaryFolder temporary(home.Path() / "tmp");
    {
      win::RegTransaction batch;
      ASSERT_EQ(batch.Status(), win::ERROR_SUCCESS);
      MakeServers(200);
      ASSERT_EQ(batch.Commit(), win::ERROR_SUCCESS);
    }
    const std::set<std::string> saved = Tree();
    win::RegCloseStore();
    ASSERT_TRUE(std::filesystem::is_regular_file(file)) << "not where the program keeps it";
    std::string damaged = Bytes(file);
    const std::size_t at = damaged.find("data BLOB NOT NULL");
    ASSERT_NE(at, std::string::npos);
    damaged.replace(at, 4, "datx");
    std::ofstream(file, std::ios::binary | std::ios::trunc) << damaged;
    ASSERT_EQ(win::RegCheckStore().problem, win::StoreProblem::Damaged);
    win::RegCloseStore();

    std::string moved;
    for (const char* end : {"", "-wal", "-journal"})
      if (std::filesystem::exists(file + end)) moved += "Moved " + file + end + " to " + file + ".damaged" + end + ".\n";
    if (*place.linkTo) moved += "Made an empty " + file + ", where " + link + " leads: Ravensight makes its new settings "
                                "file in it.\n";
    std::string output;
    ASSERT_EQ(RunAsUser(session.Exports() + aside, home.Path(), output), 0) << output;
    EXPECT_EQ(output, moved);
    EXPECT_TRUE(Bytes(file + ".damaged") == damaged);
    // The next start, and a server added then.
    ASSERT_EQ(win::RegCheckStore().problem, win::StoreProblem::None);
    {
      win::HKEY key = nullptr;
      ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, L"Servers\\Added", win::KEY_ALL_ACCESS, &key, nullptr),
                win::ERROR_SUCCESS);
      win::RegCloseKey(key);
    }
    const std::set<std::string> afresh = Tree();
    win::RegCloseStore();
    if (*place.linkTo) {
      EXPECT_TRUE(std::filesystem::is_symlink(link));
    }

    ASSERT_EQ(RunAsUser(session.Exports() + recover, home.Path(), output), 0) << output;
    EXPECT_EQ(output.rfind("Copied from " + file + ".damaged into " + file + ": 200 servers, ", 0), 0u) << output;
    EXPECT_TRUE(Bytes(file + ".damaged") == damaged);
    EXPECT_EQ(win::RegCheckStore().problem, win::StoreProblem::None);
    const std::set<std::string> recovered = Tree();
    EXPECT_TRUE(recovered == Joined(saved, afresh)) << recovered.size() << " entries read";
    win::RegCloseStore();

    std::string halfway, left;
    ASSERT_NO_FATAL_FAILURE(LeaveAWriterHalfway(file, halfway, left));
    ASSERT_EQ(RunAsUser(session.Exports() + journal, home.Path(), output), 0) << output;
    EXPECT_EQ(output, "ok\n");
    EXPECT_TRUE(Bytes(file + ".kept") == halfway && Bytes(file + "-journal.kept") == left);
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    EXPECT_EQ(win::RegCheckStore().problem, win::StoreProblem::None);
    EXPECT_TRUE(Tree() == recovered) << "the unfinished change was not undone";
    win::RegCloseStore();

    ASSERT_EQ(RunAsUser(session.Exports() + address, home.Path(), output), 0) << output;
    EXPECT_EQ(output, "Set CheckURL to " + checkUrl + " and DownloadURL to https://dl.example/ravensight/ in " + file +
                          ".\n");
    EXPECT_EQ(HttpUpdateService::ReadCheckUrl(), checkUrl);
    win::RegCloseStore();
    EXPECT_TRUE(FilesIn(temporary.path).empty());
    if (*place.linkTo) {
      EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
  }();
}

// The list's order as the program keeps it, at the product's key.
void SetServerOrder(const std::wstring& order) {
  win::HKEY key = nullptr;
  ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, L"SOFTWARE\\Quillfeather\\Ravensight\\3.4",
                                win::KEY_ALL_ACCESS, &key, nullptr),
            win::ERROR_SUCCESS);
  const std::u16string units = u"R" + std::u16string(order.begin(), order.end()) + u'\0';
  ASSERT_EQ(win::RegSetValueEx(key, L"ServerOrder", win::REG_SZ, reinterpret_cast<const BYTE*>(units.data()),
                               static_cast<DWORD>(units.size() * sizeof(char16_t))),
            win::ERROR_SUCCESS);
  win::RegCloseKey(key);
}

bool IsServerOrder(const std::string& entry) { return entry.find("\\3.4=ServerOrder:") != std::string::npos; }

std::set<std::string> WithoutServerOrder(std::set<std::string> entries) {
  std::erase_if(entries, IsServerOrder);
  return entries;
}

// A user's story after a crash: the store's last change (a server) is only
// in its log, and a page of the file is zeroed. Moved aside with the help's
// command, the log goes with it, and the new file made at the next start
// takes a server added then. The help's command brings every server back
// beside that one, the last included; the list keeps the old order with the
// new server after it. Run again, it copies nothing more and leaves the
// order the user chose since as it is.
TEST(SettingsStoreReport, ADamagedStoresServersComeBackWithItsLogBesideThoseAddedSince) {
  const std::string aside = HelpsCommand("store-aside");
  const std::string command = HelpsCommand("store-recover");
  UserWithServers user(0);
  const std::string& file = user.file;
  std::wstring order;
  {
    win::RegTransaction batch;
    ASSERT_EQ(batch.Status(), win::ERROR_SUCCESS);
    MakeServers(300);
    for (int i = 299; i >= 0; --i) order += L"S" + std::to_wstring(i) + (i > 0 ? L"," : L"");
    SetServerOrder(order);
    ASSERT_EQ(batch.Commit(), win::ERROR_SUCCESS);
  }
  win::RegCloseStore();
  {
    // The last server, written and left in the log by a program that ended.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA wal_autocheckpoint = 0;"
                           "INSERT INTO reg_key(parent, name, fold) SELECT id, 'Last', 'LAST' FROM reg_key "
                           "WHERE parent = 0 AND fold = 'SERVERS';"
                           "INSERT INTO reg_value(key, name, fold, type, data) SELECT id, 'Name', 'NAME', 1, "
                           "x'52004c00610073007400000000' FROM reg_key WHERE fold = 'LAST';",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
  }
  ASSERT_GT(std::filesystem::file_size(file + "-wal"), 0u);
  // What the store held, the log included, read from a copy of both.
  std::set<std::string> whole;
  {
    TempDir copy{"rvwhole"};
    std::filesystem::copy_file(file, copy / "registry.db");
    std::filesystem::copy_file(file + "-wal", copy / "registry.db-wal");
    setenv("RAVENSIGHT_REGISTRY", (copy / "registry.db").c_str(), 1);
    win::RegCloseStore();
    whole = Tree();
    win::RegCloseStore();
    setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
  }
  ASSERT_EQ(whole.count("\\Servers\\Last"), 1u);
  {
    // A page of the file zeroed: the first leaf of an index, which .dump
    // does not need and the log does not hold.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(("file:" + file + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                              nullptr),
              SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT pageno, (SELECT page_size FROM pragma_page_size) FROM dbstat "
                                 "WHERE name = 'reg_value_order' AND pagetype = 'leaf' ORDER BY path LIMIT 1",
                                 -1, &s, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    const long long page = sqlite3_column_int64(s, 0);
    const long long size = sqlite3_column_int64(s, 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp((page - 1) * size);
    out << std::string(static_cast<std::size_t>(size), '\0');
  }
  const std::string damaged = Bytes(file);
  const std::string log = Bytes(file + "-wal");
  ASSERT_EQ(win::RegCheckStore().problem, win::StoreProblem::Damaged);
  win::RegCloseStore();

  std::string output;
  ASSERT_EQ(RunAsUser(aside, user.home.Path(), output), 0) << output;
  EXPECT_EQ(output, "Moved " + file + " to " + file + ".damaged.\nMoved " + file + "-wal to " + file + ".damaged-wal.\n");
  // The next start, and a server added then.
  ASSERT_EQ(win::RegCheckStore().problem, win::StoreProblem::None);
  {
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegCreateKeyEx(win::HKEY_CURRENT_USER, L"Servers\\Added", win::KEY_ALL_ACCESS, &key, nullptr),
              win::ERROR_SUCCESS);
    const std::wstring name = L"added since";
    ASSERT_EQ(win::RegSetValueEx(key, L"Name", win::REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                                 static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))),
              win::ERROR_SUCCESS);
    win::RegCloseKey(key);
    SetServerOrder(L"Added");
  }
  const std::set<std::string> afresh = Tree();
  win::RegCloseStore();

  const TemporaryFolder temporary(user.home.Path() / "tmp");
  ASSERT_EQ(RunAsUser(command, user.home.Path(), output), 0) << output;
  EXPECT_EQ(output.rfind("Copied from " + file + ".damaged into " + file + ": 301 servers, ", 0), 0u) << output;
  EXPECT_TRUE(FilesIn(temporary.path).empty());
  EXPECT_TRUE(Bytes(file + ".damaged") == damaged && Bytes(file + ".damaged-wal") == log)
      << "the files moved aside were written";
  EXPECT_EQ(win::RegCheckStore().problem, win::StoreProblem::None);
  const std::set<std::string> now = Tree();
  EXPECT_EQ(now.count("\\Servers\\Last"), 1u) << "the log's last change was lost";
  EXPECT_EQ(now.count("\\Servers\\Added"), 1u) << "the server added since was lost";
  EXPECT_TRUE(WithoutServerOrder(now) == WithoutServerOrder(Joined(whole, afresh)))
      << now.size() << " entries read, " << whole.size() << " and " << afresh.size() << " saved";
  std::wstring stored;
  {
    win::HKEY key = nullptr;
    ASSERT_EQ(win::RegOpenKeyEx(win::HKEY_CURRENT_USER, L"SOFTWARE\\Quillfeather\\Ravensight\\3.4", win::KEY_READ,
                                &key),
              win::ERROR_SUCCESS);
    char16_t units[8192] = {};
    DWORD type = 0, size = sizeof units;
    ASSERT_EQ(win::RegQueryValueEx(key, L"ServerOrder", &type, reinterpret_cast<BYTE*>(units), &size),
              win::ERROR_SUCCESS);
    win::RegCloseKey(key);
    const std::u16string text(units);
    stored.assign(text.begin(), text.end());
  }
  EXPECT_EQ(stored, L"R" + order + L",Added");
  // The user puts the server added since first.
  SetServerOrder(L"Added," + order);
  const std::set<std::string> reordered = Tree();
  win::RegCloseStore();

  // Run again, it finds everything there already, the list's order too.
  ASSERT_EQ(RunAsUser(command, user.home.Path(), output), 0) << output;
  EXPECT_EQ(output.rfind("Copied from " + file + ".damaged into " + file + ": 0 servers, 0 keys and 0 values", 0), 0u)
      << output;
  EXPECT_TRUE(Tree() == reordered) << "the list's order was changed";
  win::RegCloseStore();
  unsetenv("RAVENSIGHT_REGISTRY");
}

// Every command the help gives, run where the settings folder is missing,
// or where it is there without the files the command works on: each stops
// at its first step, says so, makes no file and claims nothing done.
TEST(SettingsStoreReport, EveryCommandOfTheHelpStopsWhereTheFolderOrFileIsMissing) {
  const std::vector<std::string> ids = HelpCommandIds(BinDir());
  ASSERT_GE(ids.size(), 4u);
  for (const std::string& id : ids) {
    for (const bool folderThere : {false, true}) {
      SCOPED_TRACE(id + (folderThere ? ", the folder empty" : ", no folder"));
      TempDir home{"rvhome"};
      if (folderThere) std::filesystem::create_directories(home.Path() / ".config" / "ravensight");
      const TemporaryFolder temporary(home.Path() / "tmp");
      std::set<std::string> before = FilesIn(home.Path());
      before.insert({"command.sh", "printed"});
      std::string output;
      EXPECT_NE(RunAsUser(HelpsCommand(id), home.Path(), output), 0) << output;
      EXPECT_FALSE(output.empty()) << "failed without a word";
      EXPECT_FALSE(std::regex_search(output, std::regex("(^|\n)ok\n"))) << output;
      EXPECT_EQ(output.find("Copied"), std::string::npos) << output;
      EXPECT_EQ(output.find("Moved"), std::string::npos) << output;
      for (const std::string& name : FilesIn(home.Path()))
        EXPECT_EQ(before.count(name), 1u) << "made: " << name << "\n" << output;
    }
  }
}

// Every file in `folder` with its bytes.
std::map<std::string, std::string> Contents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FilesIn(folder)) files[name] = Bytes((folder / name).string());
  return files;
}

// The user's settings elsewhere (XDG_CONFIG_HOME, RAVENSIGHT_REGISTRY), and
// files in the usual place that Ravensight does not use: every command on
// the settings file goes to the file in use and leaves every other file as
// it was. Where the variables name the usual place, it works there; a
// RAVENSIGHT_REGISTRY that is no full name (Ravensight takes it from the
// folder it starts in) stops it, naming the variable.
TEST(SettingsStoreReport, TheHelpsCommandsWorkOnTheFileRavensightUsesAndLeaveTheOthers) {
  std::string store;
  {
    UserWithServers other(1);
    store = Bytes(other.file);
  }
  unsetenv("RAVENSIGHT_REGISTRY");
  // What each command does to the file in use, set up as below: the aside
  // finds a file of its new name there, the recovery copies, the journal's
  // undoing keeps a copy.
  const auto wentTo = [&store](const std::string& id, const std::string& file, const std::string& output) {
    if (id == "store-aside")
      return output == "Stopped: " + file + ".damaged is there already: give it another name first. Nothing was "
                                            "moved.\n";
    if (id == "store-recover") return output.rfind("Copied from " + file + ".damaged into " + file + ": ", 0) == 0;
    return output == "ok\n" && Bytes(file + ".kept") == store;
  };
  for (const char* id : {"store-aside", "store-recover", "store-journal"}) {
    TempDir home{"rvhome"};
    const std::filesystem::path usual = home.Path() / ".config" / "ravensight";
    const std::filesystem::path elsewhere = home.Path() / "elsewhere" / "ravensight";
    const struct {
      std::string variables;
      std::string inUse;  // empty: none, the command stops
    } cases[] = {
        {"XDG_CONFIG_HOME='" + (home.Path() / "elsewhere").string() + "'", (elsewhere / "registry.db").string()},
        {"RAVENSIGHT_REGISTRY='" + (elsewhere / "registry.db").string() + "'", (elsewhere / "registry.db").string()},
        {"RAVENSIGHT_REGISTRY='" + (usual / "other.db").string() + "'", (usual / "other.db").string()},
        {"XDG_CONFIG_HOME='" + (home.Path() / ".config").string() + "'", (usual / "registry.db").string()},
        {"XDG_CONFIG_HOME=relative", (usual / "registry.db").string()},
        {"RAVENSIGHT_REGISTRY=other.db", ""},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(id) + ", " + c.variables);
      std::filesystem::remove_all(home.Path() / ".config");
      std::filesystem::remove_all(home.Path() / "elsewhere");
      for (const auto& folder : {usual, elsewhere, home.Path()}) {
        std::filesystem::create_directories(folder);
        for (const char* name : {"registry.db", "other.db"})
          for (const char* end : {"", ".damaged", "-journal"})
            std::ofstream(folder / (std::string(name) + end), std::ios::binary) << store;
      }
      // Every file but those of the store in use, with its bytes.
      const auto others = [&] {
        std::map<std::string, std::string> files;
        for (const std::string& name : FilesIn(home.Path())) {
          const std::string path = (home.Path() / name).string();
          if ((c.inUse.empty() || path.rfind(c.inUse, 0) != 0) && std::filesystem::is_regular_file(path) &&
              name != "command.sh" && name != "printed")
            files[path] = Bytes(path);
        }
        return files;
      };
      const std::map<std::string, std::string> before = others();
      std::string output;
      const int status = RunAsUser("export " + c.variables + "\n" + HelpsCommand(id), home.Path(), output);
      EXPECT_TRUE(others() == before) << "a file not in use was changed\n" << output;
      if (c.inUse.empty()) {
        EXPECT_NE(status, 0);
        EXPECT_EQ(output, "Stopped: RAVENSIGHT_REGISTRY names other.db, not a full name: set it to the full name "
                          "(from /) of the file Ravensight uses, and run this again. Nothing was changed.\n");
      } else {
        EXPECT_TRUE(wentTo(id, c.inUse, output)) << output;
      }
    }
  }
}

// A step of the help's commands that fails: the command stops there, says
// which, and leaves every file as it was, nothing of its own behind.
TEST(SettingsStoreReport, TheHelpsCommandsStopAtAFailingStepSayingWhichAndChangeNothing) {
  std::string store;
  {
    UserWithServers other(3);
    store = Bytes(other.file);
  }
  unsetenv("RAVENSIGHT_REGISTRY");
  ASSERT_FALSE(store.empty());
  struct Case {
    const char* what;
    const char* command;
    std::vector<std::pair<const char*, std::string>> files;
    bool noTemporaryFolder;
    const char* words;  // after the settings file's full name, where it is named
  } cases[] = {
      {"the new file no store", "store-recover", {{"registry.db", ""}, {"registry.db.damaged", store}}, false,
       "Stopped: the servers and settings could not be copied into {}. Nothing was changed.\n"},
      {"before the new file is made", "store-recover", {{"registry.db.damaged", store}}, false,
       "Stopped: there is no {} yet: start Ravensight once and quit it first. Nothing was changed.\n"},
      {"no temporary folder", "store-recover", {{"registry.db", store}, {"registry.db.damaged", store}}, true,
       "Stopped: no temporary folder could be made. Nothing was changed.\n"},
      {"a log of the new name there", "store-aside", {{"registry.db", store}, {"registry.db.damaged-wal", "x"}}, false,
       "Stopped: {}.damaged-wal is there already: give it another name first. Nothing was moved.\n"},
      {"a copy kept before", "store-journal",
       {{"registry.db", store}, {"registry.db-journal", std::string(512, '\0')}, {"registry.db.kept", "x"}}, false,
       "Stopped: {}.kept is there already: give it another name first. Nothing was changed.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir home{"rvhome"};
    const std::filesystem::path folder = home.Path() / ".config" / "ravensight";
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : c.files) std::ofstream(folder / name, std::ios::binary) << bytes;
    const auto before = Contents(folder);
    const TemporaryFolder temporary(home.Path() / "tmp");
    if (c.noTemporaryFolder) {
      std::filesystem::remove(temporary.path);
      std::ofstream(temporary.path) << "a file where the folder should be";
    }
    std::string words = c.words;
    if (const std::size_t at = words.find("{}"); at != std::string::npos)
      words.replace(at, 2, (folder / "registry.db").string());
    std::string output;
    EXPECT_NE(RunAsUser(HelpsCommand(c.command), home.Path(), output), 0);
    EXPECT_TRUE(output.size() >= words.size() &&
                output.compare(output.size() - words.size(), std::string::npos, words) == 0)
        << output;
    EXPECT_TRUE(Contents(folder) == before) << "a file was changed, made or removed";
    if (!c.noTemporaryFolder) EXPECT_TRUE(FilesIn(temporary.path).empty());
  }
}

// A store too large to check, its journal undone as the help says: the
// copies kept as they were, the store then checked sound and read as it
// was before the writer began. The cap lowered for the test.
TEST(SettingsStoreReport, TheHelpsCommandUndoesTheChangeLeftInAStoreTooLargeToCheck) {
  const std::string command = HelpsCommand("store-journal");
  ASSERT_NE(command.find("-journal"), std::string::npos) << command;
  UserWithServers user(120);
  ASSERT_FALSE(user.saved.empty());
  const std::string& file = user.file;
  const std::set<std::string>& saved = user.saved;
  std::string halfway, journal;
  ASSERT_NO_FATAL_FAILURE(LeaveAWriterHalfway(file, halfway, journal));

  struct RestoreCap {
    ~RestoreCap() { win::RegSetCheckMemoryCap(0); }
  } restore;
  win::RegSetCheckMemoryCap(halfway.size() + journal.size() - 1);
  const win::StoreCheck check = win::RegCheckStore();
  ASSERT_EQ(check.problem, win::StoreProblem::TooLarge) << win::WideToUtf8(check.detail);
  EXPECT_NE(SettingsStoreReport::Text(check, win::Utf8ToWide(file)).find(L"under \"A settings file too large to check\""),
            std::wstring::npos);
  win::RegCloseStore();

  std::string output;
  EXPECT_EQ(RunAsUser(command, user.home.Path(), output), 0) << output;
  EXPECT_EQ(output, "ok\n");
  EXPECT_TRUE(Bytes(file + ".kept") == halfway);
  EXPECT_TRUE(Bytes(file + "-journal.kept") == journal);
  EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
  const win::StoreCheck after = win::RegCheckStore();
  EXPECT_EQ(after.problem, win::StoreProblem::None) << win::WideToUtf8(after.detail);
  EXPECT_TRUE(Tree() == saved);
  win::RegCloseStore();
  unsetenv("RAVENSIGHT_REGISTRY");
}

}  // namespace
