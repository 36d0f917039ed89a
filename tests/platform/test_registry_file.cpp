// Where the registry file is made, and that it stays private.
#include "support/ChildProcess.h"
#include "support/RequirePeer.h"
#include "support/TempDir.h"
#include "win/registry.h"
#include "win/text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_registry_file {

using namespace win;

namespace {

class RegistryFile : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  void TearDown() override {
    RegCloseStore();
    unsetenv("RAVENSIGHT_REGISTRY");
    unsetenv("XDG_CONFIG_HOME");
  }
  // Opens the store afresh from the environment and writes one value.
  static long Touch() {
    RegCloseStore();
    HKEY key = nullptr;
    long rc = RegCreateKeyEx(HKEY_CURRENT_USER, L"Touched", KEY_ALL_ACCESS, &key, nullptr);
    if (rc) return rc;
    DWORD v = 1;
    rc = RegSetValueEx(key, L"v", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(key);
    return rc;
  }
  static mode_t Mode(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
  }

  TempDir dir{"rvregfile"};
  std::string folder = dir.Path().string();
};

TEST_F(RegistryFile, MadePrivateUnderTheConfigurationFolder) {
  unsetenv("RAVENSIGHT_REGISTRY");
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  ASSERT_EQ(Touch(), 0);
  std::string db = folder + "/config/ravensight/registry.db";
  EXPECT_EQ(RegStoreFile(), Utf8ToWide(db));
  EXPECT_EQ(Mode(folder + "/config/ravensight"), 0700u);
  EXPECT_EQ(Mode(db), 0600u);
  for (const char* side : {"-wal", "-shm"}) {
    if (std::filesystem::exists(db + side)) {
      EXPECT_EQ(Mode(db + side) & 077, 0u) << side;
    }
  }

  // Wider permissions found later are narrowed again.
  RegCloseStore();
  chmod(db.c_str(), 0644);
  chmod((folder + "/config/ravensight").c_str(), 0755);
  ASSERT_EQ(Touch(), 0);
  EXPECT_EQ(Mode(db), 0600u);
  EXPECT_EQ(Mode(folder + "/config/ravensight"), 0700u);
}

TEST_F(RegistryFile, EnvironmentNamesAnotherFile) {
  setenv("XDG_CONFIG_HOME", (folder + "/config").c_str(), 1);
  std::string other = folder + "/elsewhere/settings.db";
  setenv("RAVENSIGHT_REGISTRY", other.c_str(), 1);
  ASSERT_EQ(Touch(), 0);
  EXPECT_EQ(RegStoreFile(), Utf8ToWide(other));
  EXPECT_EQ(Mode(other), 0600u);
  EXPECT_FALSE(std::filesystem::exists(folder + "/config"));

  // A file that cannot be made gives an error, not a crash.
  std::ofstream(folder + "/plainfile") << std::string(8192, 'x');
  setenv("RAVENSIGHT_REGISTRY", (folder + "/plainfile/registry.db").c_str(), 1);
  EXPECT_EQ(Touch(), ERROR_REGISTRY_IO_FAILED);
  // Neither does a file that is not a store.
  setenv("RAVENSIGHT_REGISTRY", (folder + "/plainfile").c_str(), 1);
  EXPECT_EQ(Touch(), ERROR_REGISTRY_IO_FAILED);
}

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A sound store in the environment's file with enough in it to span many
// pages (200 values of 1 KB under "Servers"), closed.
void FillStore() {
  RegCloseStore();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_ALL_ACCESS, &key, nullptr), 0);
  const std::wstring text(500, L'x');
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(RegSetValueEx(key, std::to_wstring(i).c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              0);
  RegCloseKey(key);
  RegCloseStore();
}

// Where a b-tree of a store file starts: SQLite's page size and the tree's
// root page, read from the file as it is.
struct Tree {
  std::size_t pageSize = 0;
  std::size_t root = 0;
};
Tree TreeOf(const std::string& file, const std::string& name) {
  Tree tree;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(("file:" + file + "?immutable=1").c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                      nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_schema WHERE name = ?",
                           -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_bind_text(s, 1, name.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW) {
      tree.root = static_cast<std::size_t>(sqlite3_column_int64(s, 0));
      tree.pageSize = static_cast<std::size_t>(sqlite3_column_int64(s, 1));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return tree;
}

std::size_t BigEndian(const std::string& bytes, std::size_t at, int size) {
  std::size_t value = 0;
  for (int i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

std::uint64_t Varint(const std::string& bytes, std::size_t& at) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at++]);
    value = (value << 7) | (byte & 0x7F);
    if (!(byte & 0x80)) return value;
  }
  return (value << 8) | static_cast<unsigned char>(bytes[at++]);
}

// The bytes of a record's field of SQLite serial type `type`.
std::size_t FieldSize(std::uint64_t type) {
  static const std::size_t kFixed[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
  return type < 10 ? kFixed[type] : type >= 12 ? static_cast<std::size_t>((type - 12) / 2) : 0;
}

// The bytes of a store file with one entry of an index changed: the first
// letter of the text of the first entry of its leftmost leaf. Every page
// stays whole; only a comparison with the table finds that the entry
// matches no row. Empty when the index is not laid out as expected.
std::string WithIndexEntryChanged(std::string bytes, const std::string& file, const std::string& index) {
  const Tree tree = TreeOf(file, index);
  if (tree.root == 0 || tree.pageSize == 0) return {};
  std::size_t page = tree.root, cell = 0;
  for (int depth = 0; depth < 16 && cell == 0; ++depth) {
    const std::size_t start = (page - 1) * tree.pageSize, header = start + (page == 1 ? 100 : 0);
    if (header + 12 > bytes.size()) return {};
    if (bytes[header] == 0x0A) {  // a leaf of an index
      cell = start + BigEndian(bytes, header + 8, 2);
    } else if (bytes[header] == 0x02) {  // inside it: down the first cell's child
      page = BigEndian(bytes, start + BigEndian(bytes, header + 12, 2), 4);
    } else {
      return {};
    }
  }
  if (cell == 0) return {};
  Varint(bytes, cell);  // the record's size
  std::size_t at = cell;
  const std::size_t fieldsEnd = cell + Varint(bytes, at);
  for (std::size_t field = fieldsEnd; at < fieldsEnd;) {
    const std::uint64_t type = Varint(bytes, at);
    if (type >= 15 && type % 2 == 1) {  // text of at least one byte
      bytes[field] = '~';
      return bytes;
    }
    field += FieldSize(type);
  }
  return {};
}

// A store the program cannot use is named with the reason at start-up, never
// written or repaired, and every later write fails instead of seeming to work.
TEST_F(RegistryFile, AStoreThatCannotBeUsedIsToldAndLeftAsItIs) {
  const std::string good = folder + "/good.db";
  // A sound store with enough in it to span many pages.
  setenv("RAVENSIGHT_REGISTRY", good.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(FillStore());
  EXPECT_EQ(RegCheckStore().problem, StoreProblem::None);
  RegCloseStore();  // the last connection folds the log into the file
  const std::string store = Bytes(good);
  ASSERT_GT(store.size(), 100000u);

  const auto write = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  };
  std::string noise(64 * 1024, '\0');
  std::mt19937 random(36);
  for (char& c : noise) c = static_cast<char>(random());
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make;
    StoreProblem problem;
    // A store of ours (its first page reads as one) is made private like
    // any other; a file that is no store keeps its mode too.
    bool ours = false;
  } cases[] = {
      {"random bytes", [&](const std::string& p) { write(p, noise); }, StoreProblem::Damaged},
      {"a text file", [&](const std::string& p) { write(p, "servers to add:\nlocalhost 27960\n"); },
       StoreProblem::Damaged},
      {"a text file with a NUL", [&](const std::string& p) { write(p, std::string("notes\0\n", 7)); },
       StoreProblem::Damaged},
      // Far from the pages a new key is written to: only reading it all finds it.
      {"a page in the middle broken",
       [&](const std::string& p) {
         std::string broken = store;
         const std::size_t page = (broken.size() / 4096 / 2) * 4096;
         std::fill_n(broken.begin() + static_cast<long>(page), 16, '\xff');
         write(p, broken);
       },
       StoreProblem::Damaged, true},
      // Not in log mode (bytes 18 and 19 of the header): the writer's
      // connection would switch it before reading it.
      {"a page in the middle broken, a file kept without a log",
       [&](const std::string& p) {
         std::string broken = store;
         broken[18] = broken[19] = '\x01';
         const std::size_t page = (broken.size() / 4096 / 2) * 4096;
         std::fill_n(broken.begin() + static_cast<long>(page), 16, '\xff');
         write(p, broken);
       },
       StoreProblem::Damaged, true},
      // A writer of the file stopped halfway, its changes partly in the
      // file: its rollback journal, which the first connection that may
      // write plays back into the file, is left beside it (a reader cannot
      // read the file without that). A page the journal does not hold is
      // broken.
      {"a page broken, a rollback journal beside it",
       [&](const std::string& p) {
         std::string kept = store;
         kept[18] = kept[19] = '\x01';
         const std::string writer = p + ".writer";
         write(writer, kept);
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(writer.c_str(), &db), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN IMMEDIATE; UPDATE reg_value SET data = zeroblob(length(data));",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
         std::string halfway = Bytes(writer);
         ASSERT_FALSE(halfway == kept) << "nothing spilled into the file";
         write(p + "-journal", Bytes(writer + "-journal"));
         sqlite3_close(db);  // rolled back
         const Tree index = TreeOf(writer, "reg_value_order");
         ASSERT_GT(index.root, 1u);
         std::fill_n(halfway.begin() + static_cast<long>((index.root - 1) * index.pageSize), 16, '\xff');
         write(p, halfway);
       },
       StoreProblem::Damaged, true},
      // Every page whole, but the index of values by name misses one: reads
      // through it would not find that value.
      {"an index entry that no row matches",
       [&](const std::string& p) {
         const std::string changed = WithIndexEntryChanged(store, good, "sqlite_autoindex_reg_value_1");
         ASSERT_FALSE(changed.empty()) << "no index entry found to change";
         write(p, changed);
       },
       StoreProblem::Damaged, true},
      {"cut to half", [&](const std::string& p) { write(p, store.substr(0, store.size() / 2)); },
       StoreProblem::Damaged},
      {"cut inside the first page", [&](const std::string& p) { write(p, store.substr(0, 1000)); },
       StoreProblem::Damaged},
      {"from a newer version",
       [&](const std::string& p) {
         write(p, store);
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(db);
       },
       StoreProblem::Newer},
      // Kept without a log: the writer's connection would switch it first.
      {"from a newer version, kept without a log",
       [&](const std::string& p) {
         std::string newer = store;
         newer[18] = newer[19] = '\x01';
         newer[63] = '\x07';  // user_version, big-endian at 60
         write(p, newer);
       },
       StoreProblem::Newer},
      {"a folder in its place", [](const std::string& p) { std::filesystem::create_directory(p); },
       StoreProblem::NotAFile},
      {"a link to a folder in its place", [&](const std::string& p) { std::filesystem::create_symlink(folder, p); },
       StoreProblem::NotAFile},
  };
  int n = 0;
  // The check made first, or on its own thread with a write asked at once
  // (the write waits for its verdict).
  for (const bool background : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (background ? ", checked in the background" : ""));
      const std::string path = folder + "/case" + std::to_string(n++) + ".db";
      c.make(path);
      const bool file = std::filesystem::is_regular_file(std::filesystem::symlink_status(path));
      if (file) chmod(path.c_str(), 0644);
      const std::string before = file ? Bytes(path) : std::string();
      const std::string journal = Bytes(path + "-journal");
      setenv("RAVENSIGHT_REGISTRY", path.c_str(), 1);
      RegCloseStore();
      StoreCheck check;
      if (background) {
        RegCheckStoreInBackground();
        EXPECT_TRUE(RegCheckingStore());
      } else {
        check = RegCheckStore();
      }
      // Nothing written: a write fails, and the file is as it was.
      HKEY key = nullptr;
      long rc = RegCreateKeyEx(HKEY_CURRENT_USER, L"After", KEY_ALL_ACCESS, &key, nullptr);
      if (rc == ERROR_SUCCESS) {
        DWORD v = 1;
        rc = RegSetValueEx(key, L"v", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
        RegCloseKey(key);
      }
      EXPECT_NE(rc, ERROR_SUCCESS);
      if (background) {
        check = RegCheckStore();
        EXPECT_FALSE(RegCheckingStore());
      }
      EXPECT_EQ(check.problem, c.problem) << WideToUtf8(check.detail);
      EXPECT_FALSE(check.readable);
      RegCloseStore();
      if (file) {
        EXPECT_TRUE(Bytes(path) == before) << "the file is as it was";
        EXPECT_TRUE(Bytes(path + "-journal") == journal) << "the journal is as it was";
        EXPECT_EQ(Mode(path), c.ours ? 0600u : 0644u);
      }
    }
  }
  // A sound store checked in the background: reads go on meanwhile, and a
  // write is made once the check is over.
  setenv("RAVENSIGHT_REGISTRY", good.c_str(), 1);
  RegCloseStore();
  RegCheckStoreInBackground();
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_ALL_ACCESS, &key), 0);
    DWORD v = 7;
    EXPECT_EQ(RegSetValueEx(key, L"after", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), 0);
    RegCloseKey(key);
  }
  const StoreCheck sound = RegCheckStore();
  EXPECT_EQ(sound.problem, StoreProblem::None);
  EXPECT_TRUE(sound.readable);
  RegCloseStore();
  write(good, store);

  // A folder that cannot be written (root may write anywhere).
  if (geteuid() != 0) {
    const std::string locked = folder + "/locked";
    std::filesystem::create_directory(locked);
    write(locked + "/registry.db", store);
    chmod((locked + "/registry.db").c_str(), 0400);
    chmod(locked.c_str(), 0500);
    setenv("RAVENSIGHT_REGISTRY", (locked + "/registry.db").c_str(), 1);
    RegCloseStore();
    EXPECT_EQ(RegCheckStore().problem, StoreProblem::ReadOnly);
    RegCloseStore();
    chmod(locked.c_str(), 0700);
  }
}

// A child shares no connection of the store with this process.
std::string InChild(const std::function<std::string()>& body) {
  RegCloseStore();
  return RunInChild(body, 60);
}

std::string AsUnprivilegedUser(const std::function<std::string()>& body) {
  RegCloseStore();
  return ::AsUnprivilegedUser(body, 60);
}

// Runs body in a child whose view of `folder` is a read-only mount of it (a
// mount namespace of its own; needs root). "no mount" when that cannot be had.
std::string OnReadOnlyMount(const std::string& folder, const std::function<std::string()>& body) {
  return InChild([&] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return std::string("no mount");
    return body();
  });
}

// What a user of the store sees: the check's verdict, every server key with
// its name, and what a write gives.
std::string WhatTheStoreShows() {
  std::ostringstream out;
  const StoreCheck check = RegCheckStore();
  out << "check " << static_cast<int>(check.problem) << " " << check.readable << " " << WideToUtf8(check.detail)
      << "\n";
  HKEY servers = nullptr;
  long rc = RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_READ, &servers);
  out << "open " << rc << "\n";
  if (rc == ERROR_SUCCESS) {
    wchar_t name[256];
    for (DWORD i = 0;; ++i) {
      DWORD length = 256;
      if (RegEnumKeyEx(servers, i, name, &length) != ERROR_SUCCESS) break;
      HKEY server = nullptr;
      wchar_t text[256] = {};
      DWORD size = sizeof text;
      if (RegOpenKeyEx(servers, name, KEY_READ, &server) == ERROR_SUCCESS) {
        RegQueryValueEx(server, L"Name", nullptr, reinterpret_cast<BYTE*>(text), &size);
        RegCloseKey(server);
      }
      out << WideToUtf8(name) << " = " << WideToUtf8(text) << "\n";
    }
    const DWORD v = 1;
    out << "write " << (RegSetValueEx(servers, L"New", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4) == 0) << "\n";
    RegCloseKey(servers);
  }
  RegCloseStore();
  return out.str();
}

// A store that can be read but not written (a read-only disk, or another
// user's file) is opened for reading: every server shows, the check says it
// cannot be written, and a write fails. One that cannot be read says so.
TEST_F(RegistryFile, AStoreThatCanOnlyBeReadShowsItsServersAndOneThatCannotBeReadSaysSo) {
  chmod(folder.c_str(), 0755);  // the unprivileged user must reach the folders inside
  const std::string locked = folder + "/locked";
  const std::string file = locked + "/registry.db";
  std::filesystem::create_directory(locked);
  setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
  RegCloseStore();
  std::string expected;
  for (int i = 1; i <= 5; ++i) {
    HKEY key = nullptr;
    const std::wstring name = L"Server " + std::to_wstring(i);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, (L"Servers\\S" + std::to_wstring(i)).c_str(), KEY_ALL_ACCESS, &key,
                             nullptr),
              0);
    ASSERT_EQ(RegSetValueEx(key, L"Name", REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                            static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))),
              0);
    RegCloseKey(key);
    expected += "S" + std::to_string(i) + " = " + WideToUtf8(name) + "\n";
  }
  RegCloseStore();  // the last connection folds the log into the file
  const std::string before = Bytes(file);

  const std::string readOnly = "check " + std::to_string(static_cast<int>(StoreProblem::ReadOnly)) + " 1 ";
  // The file and its folder cannot be written: no log or shared memory file
  // can be made beside it either.
  chmod(file.c_str(), 0444);
  chmod(locked.c_str(), 0555);
  std::string shown = AsUnprivilegedUser(WhatTheStoreShows);
  EXPECT_EQ(shown.rfind(readOnly, 0), 0u) << shown;
  EXPECT_NE(shown.find("Permission denied"), std::string::npos) << shown;
  EXPECT_NE(shown.find("open 0\n" + expected + "write 0\n"), std::string::npos) << shown;
  EXPECT_TRUE(Bytes(file) == before) << "the file is as it was";

  // Only the file is read-only; the folder takes the reader's log files.
  chmod(locked.c_str(), 0777);
  shown = AsUnprivilegedUser(WhatTheStoreShows);
  EXPECT_EQ(shown.rfind(readOnly, 0), 0u) << shown;
  EXPECT_NE(shown.find("open 0\n" + expected + "write 0\n"), std::string::npos) << shown;
  EXPECT_TRUE(Bytes(file) == before) << "the file is as it was";

  // Nobody may read it.
  chmod(file.c_str(), 0);
  shown = AsUnprivilegedUser(WhatTheStoreShows);
  EXPECT_EQ(shown, "check " + std::to_string(static_cast<int>(StoreProblem::Unreadable)) +
                       " 0 Permission denied\nopen " + std::to_string(ERROR_REGISTRY_IO_FAILED) + "\n");
  chmod(file.c_str(), 0600);
  chmod(locked.c_str(), 0700);
  EXPECT_TRUE(Bytes(file) == before) << "the file is as it was";
}

}  // namespace

namespace {

// A full disk at start is told as one, whichever step of the check meets it
// (SQLite calls a failed growth of its shared-memory file an I/O error), and
// as a store that cannot be read when it could not be opened at all. The
// disk is a 1 MB file system mounted in a mount namespace of a child's own,
// which needs root.
TEST_F(RegistryFile, AFullDiskIsToldAsAFullDisk) {
  RV_REQUIRE_ROOT(geteuid() == 0 ? "" : "a small file system of the test's own needs root");
  const std::string small = folder + "/small";
  ASSERT_TRUE(std::filesystem::create_directory(small));
  RegCloseStore();
  constexpr int kNoMount = 100, kNoStore = 101;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(60);  // a hang in the child fails the test instead of holding it
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", small.c_str(), "tmpfs", 0, "size=1m") != 0)
      _exit(kNoMount);
    setenv("RAVENSIGHT_REGISTRY", (small + "/registry.db").c_str(), 1);
    if (Touch() != ERROR_SUCCESS) _exit(kNoStore);
    RegCloseStore();
    {
      std::ofstream fill(small + "/fill", std::ios::binary);
      const std::string block(4096, 'x');
      while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) && fill.flush()) {
      }
    }
    const StoreCheck check = RegCheckStore();
    // Whether the servers could be read with it: a key of the store.
    HKEY key = nullptr;
    const bool read = RegOpenKeyEx(HKEY_CURRENT_USER, L"Touched", KEY_READ, &key) == ERROR_SUCCESS;
    if (read) RegCloseKey(key);
    RegCloseStore();
    _exit(static_cast<int>(check.problem) * 4 + check.readable * 2 + read);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoMount) RV_REQUIRE_ROOT("no mount namespace of the test's own");
  ASSERT_NE(WEXITSTATUS(status), kNoStore) << "the store could not be made";
  // Full, and neither the check nor a reader could open it.
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(StoreProblem::Full) * 4);
}

}  // namespace

namespace {

// Five servers in a store of its own folder; what WhatTheStoreShows lists.
std::string MakeStoreOfFiveServers(const std::string& file) {
  setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
  RegCloseStore();
  std::string listed;
  for (int i = 1; i <= 5; ++i) {
    HKEY key = nullptr;
    const std::wstring name = L"Server " + std::to_wstring(i);
    if (RegCreateKeyEx(HKEY_CURRENT_USER, (L"Servers\\S" + std::to_wstring(i)).c_str(), KEY_ALL_ACCESS, &key,
                       nullptr) != 0 ||
        RegSetValueEx(key, L"Name", REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                      static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))) != 0)
      return "not made";
    RegCloseKey(key);
    listed += "S" + std::to_string(i) + " = " + WideToUtf8(name) + "\n";
  }
  RegCloseStore();
  return listed;
}

// A store damaged where its writes go reads whole (every page and index
// sound) and is left byte for byte: the table that keeps the ids' counter
// declared with one column (its text's comma became another byte), so that
// every new key or value fails. Of the current schema it is read as a
// read-only one is, its servers shown and said to be unsavable; of an older
// schema it cannot be brought up to date, and is damaged. Kept with the log
// or without (the writer's connection would switch it to the log), checked
// first or on its own thread while a write is asked.
TEST_F(RegistryFile, AStoreThatRefusesEveryWriteIsToldAtTheCheckAndLeftAsItIs) {
  const std::string sound = folder + "/sound.db";
  const std::string listed = MakeStoreOfFiveServers(sound);
  ASSERT_NE(listed, "not made");
  std::string store = Bytes(sound);
  const std::size_t sequence = store.find("sqlite_sequence(name,seq)");
  ASSERT_NE(sequence, std::string::npos);
  store[sequence + 20] = '\xCA';
  struct Case {
    const char* what;
    char version;  // user_version's last byte
    char journal;  // 2: kept with the log
    StoreProblem problem;
    bool readable;
  } cases[] = {
      {"current schema, with the log", 1, 2, StoreProblem::WritesRefused, true},
      {"current schema, without a log", 1, 1, StoreProblem::WritesRefused, true},
      {"older schema, with the log", 0, 2, StoreProblem::Damaged, false},
      {"older schema, without a log", 0, 1, StoreProblem::Damaged, false},
  };
  int n = 0;
  for (const bool background : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (background ? ", checked in the background" : ""));
      std::string bytes = store;
      bytes[18] = bytes[19] = c.journal;
      bytes[63] = c.version;
      const std::string path = folder + "/case" + std::to_string(n++) + ".db";
      std::ofstream(path, std::ios::binary) << bytes;
      setenv("RAVENSIGHT_REGISTRY", path.c_str(), 1);
      RegCloseStore();
      StoreCheck check;
      if (background) RegCheckStoreInBackground();
      else check = RegCheckStore();
      // A write waits for the verdict, and fails.
      HKEY key = nullptr;
      long rc = RegCreateKeyEx(HKEY_CURRENT_USER, L"Servers\\S6", KEY_ALL_ACCESS, &key, nullptr);
      RegCloseKey(key);
      EXPECT_NE(rc, ERROR_SUCCESS);
      rc = RegDeleteKey(HKEY_CURRENT_USER, L"Servers\\S5");
      EXPECT_NE(rc, ERROR_SUCCESS);
      if (background) check = RegCheckStore();
      EXPECT_EQ(check.problem, c.problem) << WideToUtf8(check.detail);
      EXPECT_EQ(check.readable, c.readable);
      EXPECT_NE(WideToUtf8(check.detail).find("malformed"), std::string::npos) << WideToUtf8(check.detail);
      // The servers as saved, where the store reads (the check again, as
      // the store is opened afresh).
      const std::string shown = WhatTheStoreShows();
      if (c.readable) EXPECT_NE(shown.find("open 0\n" + listed + "write 0\n"), std::string::npos) << shown;
      else EXPECT_NE(shown.find("open " + std::to_string(ERROR_REGISTRY_IO_FAILED) + "\n"), std::string::npos) << shown;
      EXPECT_TRUE(Bytes(path) == bytes) << "the file is as it was";
      std::error_code none;
      const auto log = std::filesystem::file_size(path + "-wal", none);
      EXPECT_TRUE(none || log == 0) << "a log of " << log << " bytes beside it";
    }
  }
}

// A store whose every new key fails for a reason of its own (a trigger of
// the file whose blob is too big): kept with its log the writes are tried in
// place, rolled back, and the failure told as it is; kept without a log they
// are tried on a copy, where nothing but the file can fail them, and the
// file refuses the writes. Either way the file is never written: not by the
// check, nor by a write asked after it.
TEST_F(RegistryFile, AStoreWhoseOwnTriggerFailsEveryWriteIsLeftAsItIs) {
  const std::string sound = folder + "/sound.db";
  const std::string listed = MakeStoreOfFiveServers(sound);
  ASSERT_NE(listed, "not made");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(sound.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TRIGGER too_big AFTER INSERT ON reg_key BEGIN SELECT zeroblob(2000000000); END;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string store = Bytes(sound);
  const struct {
    char journal;
    StoreProblem problem;
  } cases[] = {{2, StoreProblem::Other}, {1, StoreProblem::WritesRefused}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.journal == 2 ? "with the log" : "without a log");
    std::string bytes = store;
    bytes[18] = bytes[19] = c.journal;
    const std::string path = folder + "/case" + std::to_string(n++) + ".db";
    std::ofstream(path, std::ios::binary) << bytes;
    setenv("RAVENSIGHT_REGISTRY", path.c_str(), 1);
    RegCloseStore();
    const StoreCheck check = RegCheckStore();
    EXPECT_EQ(check.problem, c.problem) << WideToUtf8(check.detail);
    EXPECT_TRUE(check.readable);
    HKEY key = nullptr;
    EXPECT_NE(RegCreateKeyEx(HKEY_CURRENT_USER, L"Servers\\S6", KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    RegCloseStore();
    EXPECT_TRUE(Bytes(path) == bytes) << "the file is as it was";
  }
}

// A store that reads whole (every page and index sound) but not as the
// registry reads it (a column its reads take renamed in the table's text),
// or whose header SQLite refuses for its version or format, is damaged: not
// called readable, nor read-only, nor told in SQLite's words, and left byte
// for byte. Kept with the log or without, of the current schema or older.
TEST_F(RegistryFile, AStoreThatCannotBeReadAsTheRegistryReadsIsDamaged) {
  const std::string sound = folder + "/sound.db";
  ASSERT_NE(MakeStoreOfFiveServers(sound), "not made");
  const std::string store = Bytes(sound);
  const auto renamed = [&store](const std::string& from, const std::string& to) {
    std::string bytes = store;
    const std::size_t at = bytes.find(from);
    if (at != std::string::npos) bytes.replace(at, from.size(), to);
    return bytes;
  };
  const auto header = [&store](std::size_t at, char byte) {
    std::string bytes = store;
    bytes[at] = byte;
    return bytes;
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a value's data column renamed", renamed("data BLOB NOT NULL", "datx BLOB NOT NULL")},
      {"a key's parent column renamed", renamed("parent INTEGER", "parenx INTEGER")},
      {"write version 3", header(18, 3)},
      {"read version 3", header(19, 3)},
      {"schema format 5", header(47, 5)},
  };
  int n = 0;
  for (const Case& c : cases) {
    ASSERT_NE(c.bytes, store) << c.what;
    for (const char journal : {2, 1})
      for (const char version : {1, 0}) {
        SCOPED_TRACE(std::string(c.what) + (journal == 2 ? ", with the log" : ", without a log") +
                     (version == 1 ? "" : ", an older schema"));
        std::string bytes = c.bytes;
        if (bytes[18] != 3) bytes[18] = journal;
        if (bytes[19] != 3) bytes[19] = journal;
        bytes[63] = version;
        const std::string path = folder + "/case" + std::to_string(n++) + ".db";
        std::ofstream(path, std::ios::binary) << bytes;
        setenv("RAVENSIGHT_REGISTRY", path.c_str(), 1);
        RegCloseStore();
        const StoreCheck check = RegCheckStore();
        EXPECT_EQ(check.problem, StoreProblem::Damaged) << WideToUtf8(check.detail);
        EXPECT_FALSE(check.readable);
        EXPECT_EQ(WideToUtf8(check.detail).find("SQL logic error"), std::string::npos);
        HKEY key = nullptr;
        EXPECT_NE(RegCreateKeyEx(HKEY_CURRENT_USER, L"Servers\\S6", KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
        RegCloseStore();
        EXPECT_TRUE(Bytes(path) == bytes) << "the file is as it was";
      }
  }
}

// A store on a read-only disk: read as it is when its file holds every
// change; when its last changes are still in its log, which cannot be read
// there (no shared-memory file can be made beside it), the check says that
// it cannot be read, not that it can be seen.
TEST_F(RegistryFile, AStoreOnAReadOnlyDiskIsReadOrSaysWhyItCannotBe) {
  RV_REQUIRE_ROOT(geteuid() == 0 ? "" : "a read-only mount of the test's own needs root");
  const std::string disk = folder + "/disk";
  const std::string file = disk + "/registry.db";
  std::filesystem::create_directory(disk);
  const std::string listed = MakeStoreOfFiveServers(file);
  ASSERT_NE(listed, "not made");

  std::string shown = OnReadOnlyMount(disk, WhatTheStoreShows);
  if (shown == "no mount") RV_REQUIRE_ROOT("no mount namespace of the test's own");
  EXPECT_EQ(shown.rfind("check " + std::to_string(static_cast<int>(StoreProblem::ReadOnly)) + " 1 ", 0), 0u) << shown;
  EXPECT_NE(shown.find("open 0\n" + listed + "write 0\n"), std::string::npos) << shown;

  // A change left in the log, as a program that ended without closing the
  // store leaves it (its shared-memory file is gone, as after a reboot).
  EXPECT_EQ(InChild([&file] {
              sqlite3* db = nullptr;
              if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return std::string("not opened");
              return sqlite3_exec(db, "UPDATE reg_value SET data = data || x'00000000' WHERE fold = 'NAME'", nullptr, nullptr,
                                  nullptr) == SQLITE_OK
                         ? std::string("changed")
                         : std::string(sqlite3_errmsg(db));
            }),
            "changed");
  std::filesystem::remove(file + "-shm");
  ASSERT_GT(std::filesystem::file_size(file + "-wal"), 0u);
  const std::string before = Bytes(file), log = Bytes(file + "-wal");

  shown = OnReadOnlyMount(disk, WhatTheStoreShows);
  EXPECT_EQ(shown, "check " + std::to_string(static_cast<int>(StoreProblem::LogUnreadable)) +
                       " 0 Read-only file system\nopen " + std::to_string(ERROR_REGISTRY_IO_FAILED) + "\n");
  EXPECT_TRUE(Bytes(file) == before && Bytes(file + "-wal") == log) << "the files are as they were";
}

}  // namespace

namespace {

std::int64_t DataVersion(sqlite3* db) {
  sqlite3_stmt* s = nullptr;
  std::int64_t version = -1;
  if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    version = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return version;
}

// The store's file alone holds every change once the store is closed: its
// log is folded in, also while another connection of the process is open
// (which keeps SQLite from doing it as its last connection closes), so a
// copy of the file without its log is the user's settings. While a reader
// of another program holds the log, the close does not wait for it and the
// change stays in the log, where the next opening reads it. The start-up's
// check commits nothing.
TEST_F(RegistryFile, TheFileAloneHoldsEveryChangeOnceClosedAndTheCheckCommitsNothing) {
  const std::string file = folder + "/registry.db";
  ASSERT_NE(MakeStoreOfFiveServers(file), "not made");
  const auto setName = [](const std::wstring& name) {
    HKEY key = nullptr;
    long rc = RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers\\S3", KEY_ALL_ACCESS, &key);
    if (rc == 0)
      rc = RegSetValueEx(key, L"Name", REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                         static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc;
  };
  const auto stored = [](const std::wstring& name) {
    return std::string(reinterpret_cast<const char*>(name.c_str()), (name.size() + 1) * sizeof(wchar_t));
  };
  // The name stored in a copy of the file alone, as stored.
  const auto nameInCopy = [&]() -> std::string {
    const std::string copy = folder + "/copy.db";
    std::filesystem::remove(copy + "-wal");
    std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    std::string name = "unread";
    if (sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(db,
                             "SELECT v.data FROM reg_value v JOIN reg_key k ON v.key = k.id "
                             "WHERE k.fold = 'S3' AND v.fold = 'NAME'",
                             -1, &s, nullptr) == SQLITE_OK &&
          sqlite3_step(s) == SQLITE_ROW)
        name.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)),
                    static_cast<std::size_t>(sqlite3_column_bytes(s, 0)));
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return name;
  };
  const auto logSize = [&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file + "-wal", ec);
    return ec ? 0 : size;
  };

  {
    RegStateMark held;  // a connection of the process that stays open
    ASSERT_EQ(setName(L"Renamed"), 0);
    ASSERT_GT(logSize(), 0u);
    RegCloseStore();
    EXPECT_EQ(logSize(), 0u);
    EXPECT_EQ(nameInCopy(), stored(L"Renamed"));
  }

  // A reader elsewhere holds the log: the close goes on without folding it,
  // and the change is still there to read.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM reg_value;", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(setName(L"Held"), 0);
  RegCloseStore();
  sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
  {
    HKEY key = nullptr;
    wchar_t name[32] = {};
    DWORD size = sizeof name;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers\\S3", KEY_READ, &key), 0);
    EXPECT_EQ(RegQueryValueEx(key, L"Name", nullptr, reinterpret_cast<BYTE*>(name), &size), 0);
    RegCloseKey(key);
    EXPECT_EQ(std::wstring(name), L"Held");
  }
  RegCloseStore();
  EXPECT_EQ(logSize(), 0u);
  EXPECT_EQ(nameInCopy(), stored(L"Held"));

  // The check reads the store and takes its write lock, and commits nothing.
  const std::int64_t before = DataVersion(reader);
  const std::string bytes = Bytes(file);
  const StoreCheck check = RegCheckStore();
  EXPECT_EQ(check.problem, StoreProblem::None);
  EXPECT_EQ(DataVersion(reader), before) << "the check committed";
  RegCloseStore();
  EXPECT_EQ(logSize(), 0u);
  EXPECT_TRUE(Bytes(file) == bytes);
  sqlite3_close(reader);
}

}  // namespace

namespace {

// The store file with a page broken: its first bytes (the page's header).
void BreakPage(const std::string& file, std::size_t page) {
  std::string bytes = Bytes(file);
  const Tree tree = TreeOf(file, "reg_key");
  ASSERT_GT(tree.pageSize, 0u);
  ASSERT_LT(page * tree.pageSize, bytes.size() + tree.pageSize);
  std::fill_n(bytes.begin() + static_cast<long>((page - 1) * tree.pageSize), 16, '\xff');
  std::ofstream(file, std::ios::binary) << bytes;
}

// What a reader finds who asks for the servers while the store is checked
// in the background, and the check's verdict. The check's whole read is
// held up meanwhile by another program's connection, which has the file
// locked for writing (a file kept without a log) until `held` has passed.
struct DuringTheCheck {
  long read = -1;
  StoreCheck check;
};
DuringTheCheck ReadDuringTheCheck(const std::string& file, std::chrono::milliseconds held) {
  DuringTheCheck seen;
  sqlite3* other = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
  RegCloseStore();
  RegCheckStoreInBackground();
  std::thread reader([&seen] {
    HKEY key = nullptr;
    seen.read = RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_READ, &key);
    if (seen.read == ERROR_SUCCESS) RegCloseKey(key);
  });
  // The reader asks while the check is held (a wait that only lets the
  // reader get far, never decides the outcome).
  std::this_thread::sleep_for(held);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  reader.join();
  seen.check = RegCheckStore();
  return seen;
}

// A file kept without a log is switched to it by the first connection that
// opens it for the program, a write: a reader during the start-up's check
// waits for the verdict first, so a damaged file is never switched, and a
// sound one is read once it is known sound.
TEST_F(RegistryFile, AReaderDuringTheCheckChangesNothingBeforeItsVerdict) {
  const std::string file = folder + "/registry.db";
  ASSERT_NE(MakeStoreOfFiveServers(file), "not made");
  const std::string sound = Bytes(file);
  const auto withoutLog = [&](bool damaged) {
    for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(file + side);
    std::string bytes = sound;
    bytes[18] = bytes[19] = '\x01';  // the header's log mode: none
    std::ofstream(file, std::ios::binary) << bytes;
    if (damaged) BreakPage(file, TreeOf(file, "reg_value").root);
    return Bytes(file);
  };

  const std::string damaged = withoutLog(true);
  DuringTheCheck seen = ReadDuringTheCheck(file, std::chrono::milliseconds(200));
  EXPECT_EQ(seen.check.problem, StoreProblem::Damaged) << WideToUtf8(seen.check.detail);
  EXPECT_EQ(seen.read, ERROR_REGISTRY_IO_FAILED);
  RegCloseStore();
  EXPECT_TRUE(Bytes(file) == damaged) << "the damaged file was written";

  withoutLog(false);
  seen = ReadDuringTheCheck(file, std::chrono::milliseconds(200));
  EXPECT_EQ(seen.check.problem, StoreProblem::None) << WideToUtf8(seen.check.detail);
  EXPECT_EQ(seen.read, ERROR_SUCCESS);

  // Kept with the log, a change still in it, the schema's text in the file
  // broken: the reader's connection opens at once (its opening writes
  // nothing), fails on the schema and closes without folding the log into
  // the file.
  RegCloseStore();
  for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(file + side);
  std::ofstream(file, std::ios::binary) << sound;
  std::string log;
  {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "PRAGMA wal_autocheckpoint = 0; UPDATE reg_value SET data = x'00' WHERE id = 1;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    log = Bytes(file + "-wal");
    sqlite3_close(writer);
  }
  ASSERT_FALSE(log.empty());
  std::string broken = sound;
  const std::size_t at = broken.find("REFERENCES reg_key");
  ASSERT_NE(at, std::string::npos);
  broken.replace(at, 10, "REFERDLE!!");
  for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(file + side);
  std::ofstream(file, std::ios::binary) << broken;
  std::ofstream(file + "-wal", std::ios::binary) << log;
  // No connection of the test holds the file: closing as its last, it
  // would fold the log itself.
  RegCloseStore();
  RegCheckStoreInBackground();
  HKEY key = nullptr;
  EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_READ, &key), ERROR_SUCCESS);
  const StoreCheck check = RegCheckStore();
  EXPECT_EQ(check.problem, StoreProblem::Damaged) << WideToUtf8(check.detail);
  RegCloseStore();
  EXPECT_TRUE(Bytes(file) == broken) << "the damaged file was written";
}

// A connection that was open before the verdict (a store kept with its log
// is read at once) and closes after the file was found damaged does not
// fold the log into it, as the last connection to a file otherwise does:
// the file and its log stay as they were.
TEST_F(RegistryFile, AConnectionToADamagedFileClosesWithoutFoldingItsLog) {
  const std::string file = folder + "/registry.db";
  ASSERT_NE(MakeStoreOfFiveServers(file), "not made");
  // A change left in the log, as a program that ended without closing the
  // store leaves it; then a page of another table broken in the file.
  EXPECT_EQ(InChild([&file] {
              sqlite3* db = nullptr;
              if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return std::string("not opened");
              return sqlite3_exec(db, "UPDATE reg_value SET data = data || x'00000000' WHERE fold = 'NAME'", nullptr,
                                  nullptr, nullptr) == SQLITE_OK
                         ? std::string("changed")
                         : std::string(sqlite3_errmsg(db));
            }),
            "changed");
  BreakPage(file, TreeOf(file, "sqlite_autoindex_reg_key_1").root);
  ASSERT_GT(std::filesystem::file_size(file + "-wal"), 0u);
  const std::string before = Bytes(file), log = Bytes(file + "-wal");

  // A read before the check: the file is kept with its log, so a
  // connection opens for it (whatever the read then finds).
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
  const StoreCheck check = RegCheckStore();
  EXPECT_EQ(check.problem, StoreProblem::Damaged) << WideToUtf8(check.detail);
  RegCloseStore();
  EXPECT_TRUE(Bytes(file) == before) << "the damaged file was written";
  EXPECT_TRUE(Bytes(file + "-wal") == log) << "the log was folded or emptied";
}

// The program's first read comes right after it starts the check. A check
// that ends, refusing the file, while that read is about to open its
// connection must not leave the read opening the file as a writer would
// (switching it to the log, playing its journal back). The hook holds the
// read in that gap until the verdict is in.
std::atomic<bool> gapOpen{false};
StoreCheck verdictInTheGap;
void EndTheCheckInTheGap() {
  if (gapOpen.exchange(false)) verdictInTheGap = RegCheckStore();
}

TEST_F(RegistryFile, ACheckThatEndsAsAReaderOpensLeavesADamagedFileUnwritten) {
  const std::string file = folder + "/registry.db";
  ASSERT_NE(MakeStoreOfFiveServers(file), "not made");
  {
    // Pages enough for a writer's changes to spill into the file, which
    // makes its journal hot (its header written and synced first).
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Servers\\S1", KEY_ALL_ACCESS, &key, nullptr), 0);
    const std::wstring text(1000, L'x');
    for (int i = 0; i < 100; ++i)
      ASSERT_EQ(RegSetValueEx(key, (L"v" + std::to_wstring(i)).c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                0);
    RegCloseKey(key);
    RegCloseStore();
  }
  const std::string sound = Bytes(file);
  const auto withoutLog = [&] {
    std::string bytes = sound;
    bytes[18] = bytes[19] = '\x01';  // the header's log mode: none
    std::ofstream(file, std::ios::binary) << bytes;
  };
  struct Case {
    const char* what;
    std::function<void()> make;
    StoreProblem problem;
    long read;
  } cases[] = {
      {"damaged, kept without a log",
       [&] {
         withoutLog();
         BreakPage(file, TreeOf(file, "reg_value").root);
       },
       StoreProblem::Damaged, ERROR_REGISTRY_IO_FAILED},
      // A writer stopped halfway: its journal is hot, and a page it does not
      // hold is broken.
      {"damaged, a rollback journal beside it",
       [&] {
         withoutLog();
         const std::string writer = file + ".writer";
         std::filesystem::copy_file(file, writer, std::filesystem::copy_options::overwrite_existing);
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(writer.c_str(), &db), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN IMMEDIATE; UPDATE reg_value SET data = zeroblob(length(data));",
                                nullptr, nullptr, nullptr),
                   SQLITE_OK);
         const std::string halfway = Bytes(writer), journal = Bytes(writer + "-journal");
         sqlite3_close(db);  // rolled back
         ASSERT_FALSE(halfway == Bytes(file)) << "nothing spilled into the file";
         ASSERT_NE(journal[0], '\0');
         std::ofstream(file, std::ios::binary) << halfway;
         std::ofstream(file + "-journal", std::ios::binary) << journal;
         BreakPage(file, TreeOf(writer, "sqlite_autoindex_reg_key_1").root);
       },
       StoreProblem::Damaged, ERROR_REGISTRY_IO_FAILED},
      // Its connection writes nothing as it opens; nothing is read from it
      // after the verdict either.
      {"damaged, kept with its log",
       [&] {
         std::ofstream(file, std::ios::binary) << sound;
         BreakPage(file, TreeOf(file, "sqlite_autoindex_reg_key_1").root);
       },
       StoreProblem::Damaged, ERROR_REGISTRY_IO_FAILED},
      {"sound, kept without a log", withoutLog, StoreProblem::None, ERROR_SUCCESS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string before, journal;
    long read = 0;
    // A check that ended before the read began (this thread waited for a
    // core meanwhile) leaves no gap to end it in: the case is made again.
    bool inTheGap = false;
    for (int attempt = 0; attempt < 50 && !inTheGap; ++attempt) {
      RegCloseStore();
      for (const char* side : {"-wal", "-shm", "-journal"}) std::filesystem::remove(file + side);
      ASSERT_NO_FATAL_FAILURE(c.make());
      before = Bytes(file);
      journal = Bytes(file + "-journal");
      gapOpen = true;
      RegSetOpeningHook(EndTheCheckInTheGap);
      RegCheckStoreInBackground();
      HKEY key = nullptr;
      read = RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_READ, &key);
      if (read == ERROR_SUCCESS) RegCloseKey(key);
      RegSetOpeningHook(nullptr);
      inTheGap = !gapOpen.exchange(false);
      if (!inTheGap) verdictInTheGap = RegCheckStore();
    }
    EXPECT_TRUE(inTheGap) << "the read never opened a connection while the check ran";
    EXPECT_EQ(verdictInTheGap.problem, c.problem) << WideToUtf8(verdictInTheGap.detail);
    // integrity_check's faults, one a line, told on one.
    EXPECT_EQ(verdictInTheGap.detail.find_first_of(L"\n\r"), std::wstring::npos) << WideToUtf8(verdictInTheGap.detail);
    EXPECT_EQ(read, c.read);
    RegCloseStore();
    if (c.problem == StoreProblem::None) continue;
    EXPECT_TRUE(Bytes(file) == before) << "the damaged file was written";
    EXPECT_TRUE(Bytes(file + "-journal") == journal) << "the journal was played back or deleted";
  }
}

// A journal that SQLite would not play back holds no change to undo: one
// whose first byte is zero (as a writer leaves it when done) or that names
// a super-journal that is gone. Beside a sound store it is not counted
// against what the check holds in memory, at any size (1.1 GB here, sparse),
// and both are left as they are; one that would be played back still is.
TEST_F(RegistryFile, AJournalThatWouldNotBePlayedBackIsNotCountedAtAnySize) {
  const std::string file = folder + "/registry.db";
  ASSERT_NE(MakeStoreOfFiveServers(file), "not made");
  const std::string sound = Bytes(file);
  const std::string super = folder + "/registry.db-mj0123ABCD";
  constexpr off_t kSize = 1100LL * 1024 * 1024;
  static const unsigned char kMagic[8] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};
  // A sparse journal of kSize: its header's magic or zeros, and at its end
  // the name of a super-journal, as SQLite writes it.
  const auto journal = [&](bool header, bool named) {
    const std::string path = file + "-journal";
    std::filesystem::remove(path);
    {
      std::ofstream(path, std::ios::binary);
    }
    ASSERT_EQ(truncate(path.c_str(), kSize), 0);
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    if (header) out.write(reinterpret_cast<const char*>(kMagic), 8);
    if (!named) return;
    std::string tail = super;
    std::uint32_t sum = 0;
    for (const char c : super) sum += static_cast<std::uint32_t>(static_cast<int>(static_cast<signed char>(c)));
    for (const std::uint32_t word : {static_cast<std::uint32_t>(super.size()), sum})
      for (int shift = 24; shift >= 0; shift -= 8) tail += static_cast<char>(word >> shift);
    tail.append(reinterpret_cast<const char*>(kMagic), 8);
    out.seekp(kSize - static_cast<off_t>(tail.size()));
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
  };
  struct Case {
    const char* what;
    bool header, named, superThere;
    StoreProblem problem;
  } cases[] = {
      {"zeroed", false, false, false, StoreProblem::None},
      {"naming a super-journal that is gone", true, true, false, StoreProblem::None},
      {"naming a super-journal that is there", true, true, true, StoreProblem::TooLarge},
      {"a writer's, stopped halfway", true, false, false, StoreProblem::TooLarge},
  };
  for (const bool kept : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (kept ? ", the store kept with its log" : ", kept without a log"));
      RegCloseStore();
      std::filesystem::remove(super);
      for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(file + side);
      std::string bytes = sound;
      if (!kept) bytes[18] = bytes[19] = '\x01';
      std::ofstream(file, std::ios::binary) << bytes;
      ASSERT_NO_FATAL_FAILURE(journal(c.header, c.named));
      if (c.superThere) std::ofstream(super) << "registry.db-journal";
      struct stat before {};
      ASSERT_EQ(stat((file + "-journal").c_str(), &before), 0);
      const StoreCheck check = RegCheckStore();
      EXPECT_EQ(check.problem, c.problem) << WideToUtf8(check.detail);
      if (c.problem != StoreProblem::None) {
        RegCloseStore();
        EXPECT_TRUE(Bytes(file) == bytes) << "the file was written";
        struct stat after {};
        EXPECT_EQ(stat((file + "-journal").c_str(), &after), 0);
        EXPECT_EQ(after.st_size, before.st_size);
        continue;
      }
      EXPECT_TRUE(check.readable);
      HKEY key = nullptr;
      ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers\\S5", KEY_READ, &key), ERROR_SUCCESS);
      RegCloseKey(key);
      RegCloseStore();
      // Kept with its log, the file is not written, and a zeroed journal
      // is not touched; SQLite deletes one that names a super-journal that
      // is gone, and kept without a log, the writer's connection takes its
      // place (its own journal) as it switches the file to the log.
      if (!kept) continue;
      EXPECT_TRUE(Bytes(file) == bytes) << "the file was written";
      if (c.header) continue;
      struct stat after {};
      ASSERT_EQ(stat((file + "-journal").c_str(), &after), 0);
      EXPECT_EQ(after.st_size, before.st_size);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    }
  }
  std::filesystem::remove(file + "-journal");
}


// The file moved aside without its log or journal: that holds the file's
// last changes, and SQLite would drop it as the new file is made (or an
// empty one in its place is used). It is
// kept under a name of its own, byte for byte, whichever access makes the
// file (the check, or a read before any), and the check names it once.
TEST_F(RegistryFile, ALogOrJournalFoundWithoutItsFileIsKeptAside) {
  const std::string file = folder + "/registry.db";
  setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
  std::string held(5000, '\0');
  std::mt19937 random(76);
  for (char& c : held) c = static_cast<char>(random());
  const struct {
    const char* side;
    bool checkedFirst;
    bool emptyFile;  // an empty file in its place (a command that failed made it)
  } cases[] = {
      {"-wal", true, false},     {"-wal", false, false},     {"-wal", true, true},
      {"-journal", true, false}, {"-journal", false, false}, {"-journal", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.side) + (c.checkedFirst ? ", checked first" : ", read first") +
                 (c.emptyFile ? ", beside an empty file" : ""));
    RegCloseStore();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    if (c.emptyFile) std::ofstream(file, std::ios::binary).flush();
    std::ofstream(file + c.side, std::ios::binary) << held;
    std::ofstream(file + "-shm", std::ios::binary) << std::string(32768, '\0');  // harmless: not kept
    if (!c.checkedFirst) {
      HKEY key = nullptr;
      EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    }
    const StoreCheck check = RegCheckStore();
    EXPECT_EQ(check.problem, StoreProblem::None) << WideToUtf8(check.detail);
    ASSERT_EQ(check.keptAside.size(), 1u);
    EXPECT_EQ(check.keptBesideEmptyFile, c.emptyFile);
    const std::string kept = WideToUtf8(check.keptAside[0]);
    EXPECT_EQ(kept.rfind(file + ".orphaned-", 0), 0u) << kept;
    EXPECT_EQ(kept.substr(kept.size() - std::strlen(c.side)), c.side);
    EXPECT_TRUE(Bytes(kept) == held) << "the log was not kept as it was";
    EXPECT_FALSE(Bytes(file + c.side) == held);
    RegCloseStore();
    EXPECT_TRUE(RegCheckStore().keptAside.empty()) << "told again";
  }
}


// A Unix socket bound at path (closed again: the name stays).
bool MakeSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  const bool bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return bound;
}

// The kind of what is at path itself (a link is not followed).
mode_t KindAt(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Anything but a regular file in the place of the log, the journal or the
// shared-memory file: the check names it and what it is (not SQLite's "disk
// I/O error" or "unable to open database file"), nothing opens the store or
// moves anything, and moving it aside, as the message says, gives the store
// back as it was.
TEST_F(RegistryFile, ASideFileThatIsNoFileIsNamedAndMovingItAsideGivesTheStoreBack) {
  const std::string file = folder + "/registry.db";
  const std::string elsewhere = folder + "/elsewhere";
  std::ofstream(elsewhere) << "a file of the user";
  setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
  ASSERT_EQ(Touch(), 0);
  RegCloseStore();
  const std::string bytes = Bytes(file);
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
    std::string said;
    std::string leadsTo;  // a link's file
  } kinds[] = {
      {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }, "a folder", ""},
      {"a link to /dev/null", [](const std::string& p) { return symlink("/dev/null", p.c_str()) == 0; },
       "a link (to a device, \"/dev/null\")", ""},
      {"a named pipe", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }, "a named pipe", ""},
      {"a socket", MakeSocket, "a socket", ""},
      {"a link to a file", [&](const std::string& p) { return symlink(elsewhere.c_str(), p.c_str()) == 0; },
       "a link (to a file, \"" + elsewhere + "\")", elsewhere},
      {"a link that leads nowhere",
       [&](const std::string& p) { return symlink((folder + "/gone").c_str(), p.c_str()) == 0; },
       "a link (to \"" + folder + "/gone\", which does not exist)", ""},
  };
  for (const char* end : {"-journal", "-wal", "-shm"}) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(kind.what) + " as " + end);
      const std::string side = file + end;
      ASSERT_TRUE(kind.make(side));
      const mode_t made = KindAt(side);
      const StoreCheck check = RegCheckStore();
      EXPECT_EQ(check.problem, StoreProblem::SideNotAFile) << WideToUtf8(check.detail);
      EXPECT_EQ(WideToUtf8(check.detail), "\"" + side + "\" is " + kind.said + ", not a file");
      EXPECT_EQ(WideToUtf8(check.side), side);
      EXPECT_EQ(WideToUtf8(check.sideLeadsTo), kind.leadsTo);
      EXPECT_FALSE(check.readable);
      HKEY key = nullptr;
      EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, L"Touched", KEY_READ, &key), ERROR_SUCCESS);
      RegCloseStore();
      EXPECT_EQ(KindAt(side), made) << "what was there was changed";
      EXPECT_TRUE(Bytes(file) == bytes) << "the file was written";
      // The way out the message gives.
      ASSERT_EQ(rename(side.c_str(), (side + ".moved").c_str()), 0);
      EXPECT_EQ(RegCheckStore().problem, StoreProblem::None);
      EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Touched", KEY_READ, &key), ERROR_SUCCESS);
      RegCloseKey(key);
      RegCloseStore();
      std::filesystem::remove_all(side + ".moved");
    }
  }
  EXPECT_EQ(Bytes(elsewhere), "a file of the user");
}

// SQLite's own name for a store through a link: every link on the way
// followed.
std::string Resolved(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string resolved = real ? real : "";
  std::free(real);
  return resolved;
}

// Settings kept on another disk or in a folder of dotfiles, through a link
// in the store's place: used as the file itself, its log beside the file the
// link leads to (where SQLite keeps it), the link left a link. A change left
// unfinished there, its journal beside that file, is looked at there: too
// large to check, both are left as they are; within the cap it is undone
// in memory first, and the store reads as it was before that change.
TEST_F(RegistryFile, AStoreReachedThroughALinkIsUsedWithItsSideFilesBesideTheFileItLeadsTo) {
  const std::string real = folder + "/elsewhere/settings.db";
  const std::string link = folder + "/config/registry.db";
  std::filesystem::create_directories(folder + "/elsewhere");
  std::filesystem::create_directories(folder + "/config");
  setenv("RAVENSIGHT_REGISTRY", real.c_str(), 1);
  ASSERT_NO_FATAL_FAILURE(FillStore());
  chmod(real.c_str(), 0644);
  ASSERT_EQ(symlink("../elsewhere/settings.db", link.c_str()), 0);
  setenv("RAVENSIGHT_REGISTRY", link.c_str(), 1);
  RegCloseStore();
  StoreCheck check = RegCheckStore();
  EXPECT_EQ(check.problem, StoreProblem::None) << WideToUtf8(check.detail);
  EXPECT_EQ(WideToUtf8(check.linkedTo), Resolved(real));
  EXPECT_EQ(RegStoreFile(), Utf8ToWide(link));
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_ALL_ACCESS, &key), 0);
    DWORD v = 7;
    EXPECT_EQ(RegSetValueEx(key, L"through the link", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4), 0);
    RegCloseKey(key);
  }
  EXPECT_TRUE(std::filesystem::exists(real + "-wal"));
  for (const char* end : {"-wal", "-shm", "-journal"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link + end))) << end;
  RegCloseStore();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(Mode(real), 0600u) << "the store is made private";
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(real.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT count(*) FROM reg_value WHERE name = 'through the link'", -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
  }

  // A writer of the file it leads to stopped halfway, the file kept without
  // a log: its changes partly in the file, its journal beside it.
  std::string kept = Bytes(real);
  kept[18] = kept[19] = '\x01';
  std::filesystem::remove(real + "-wal");
  std::filesystem::remove(real + "-shm");
  const std::string writer = folder + "/writer.db";
  std::ofstream(writer, std::ios::binary) << kept;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(writer.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA cache_size = 2; BEGIN IMMEDIATE; "
                         "UPDATE reg_value SET data = zeroblob(length(data));",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::string halfway = Bytes(writer), journal = Bytes(writer + "-journal");
  ASSERT_FALSE(halfway == kept) << "nothing spilled into the file";
  std::ofstream(real, std::ios::binary) << halfway;
  std::ofstream(real + "-journal", std::ios::binary) << journal;
  sqlite3_close(db);
  RegSetCheckMemoryCap(64 * 1024);
  check = RegCheckStore();
  RegSetCheckMemoryCap(0);
  EXPECT_EQ(check.problem, StoreProblem::TooLarge) << WideToUtf8(check.detail);
  RegCloseStore();
  EXPECT_TRUE(Bytes(real) == halfway) << "the journal was played into the file before a verdict";
  EXPECT_TRUE(Bytes(real + "-journal") == journal);
  check = RegCheckStore();
  EXPECT_EQ(check.problem, StoreProblem::None) << WideToUtf8(check.detail);
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_READ, &key), 0);
    wchar_t text[600] = {};
    DWORD size = sizeof text;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueEx(key, L"7", &type, reinterpret_cast<BYTE*>(text), &size), 0);
    EXPECT_EQ(std::wstring(text), std::wstring(500, L'x')) << "the unfinished change was not undone";
    RegCloseKey(key);
  }
  RegCloseStore();
  EXPECT_TRUE(std::filesystem::is_symlink(link));
}

// A link in the store's place that leads to no file is refused with what it
// leads to; nothing is made where it leads.
TEST_F(RegistryFile, ALinkThatLeadsToNoFileIsToldWhatItLeadsTo) {
  const std::string link = folder + "/registry.db";
  const std::string pipe = folder + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  std::filesystem::create_directory(folder + "/afolder");
  const struct {
    const char* what;
    std::string to;
    std::string said;
  } cases[] = {
      {"nothing", folder + "/gone.db", "is a link to \"" + folder + "/gone.db\", which does not exist"},
      {"a folder", folder + "/afolder", "is a link to a folder (\"" + folder + "/afolder\"), not to a file"},
      {"a device", "/dev/null", "is a link to a device (\"/dev/null\"), not to a file"},
      {"a named pipe", pipe, "is a link to a named pipe (\"" + pipe + "\"), not to a file"},
  };
  setenv("RAVENSIGHT_REGISTRY", link.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(symlink(c.to.c_str(), link.c_str()), 0);
    RegCloseStore();
    const StoreCheck check = RegCheckStore();
    EXPECT_EQ(check.problem, StoreProblem::NotAFile);
    EXPECT_EQ(WideToUtf8(check.detail), "\"" + link + "\" " + c.said);
    EXPECT_EQ(WideToUtf8(check.linkedTo), c.to);
    EXPECT_FALSE(check.readable);
    HKEY key = nullptr;
    EXPECT_NE(RegCreateKeyEx(HKEY_CURRENT_USER, L"After", KEY_ALL_ACCESS, &key, nullptr), ERROR_SUCCESS);
    RegCloseStore();
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_FALSE(std::filesystem::exists(folder + "/gone.db")) << "a file was made where the link leads";
    EXPECT_TRUE(std::filesystem::is_empty(folder + "/afolder"));
    std::filesystem::remove(link);
  }
}

// Runs f on a thread of its own while opening `pipe`'s writing end each time
// a reader waits there (and closing it at once, which lets that reader go
// on): how often one waited.
int ReadersHeldBy(const std::string& pipe, const std::function<void()>& f) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    f();
    done = true;
  });
  int held = 0;
  while (!done) {
    const int fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ++held;
      close(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  t.join();
  return held;
}

// A named pipe where SQLite keeps its journal or log: opening the journal
// would wait for ever for a writer (the start and the quit with it), the
// log would take writes that nothing keeps. The check says what is there
// without opening it, no access opens the store, and nothing is written.
TEST_F(RegistryFile, ANamedPipeBesideTheFileIsToldAndNeverOpened) {
  const std::string file = folder + "/registry.db";
  setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
  for (const char* side : {"-journal", "-wal"}) {
    SCOPED_TRACE(side);
    ASSERT_EQ(Touch(), 0);
    RegCloseStore();
    std::filesystem::remove(file + "-wal");
    std::filesystem::remove(file + "-journal");
    const std::string bytes = Bytes(file);
    const std::string pipe = file + side;
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    StoreCheck check;
    EXPECT_EQ(ReadersHeldBy(pipe, [&check] { check = RegCheckStore(); }), 0) << "the check waited on the pipe";
    EXPECT_EQ(check.problem, StoreProblem::SideNotAFile);
    EXPECT_EQ(WideToUtf8(check.detail), "\"" + pipe + "\" is a named pipe, not a file");
    long rc = ERROR_SUCCESS;
    EXPECT_EQ(ReadersHeldBy(pipe,
                            [&rc] {
                              HKEY key = nullptr;
                              rc = RegOpenKeyEx(HKEY_CURRENT_USER, L"Touched", KEY_READ, &key);
                              if (rc == ERROR_SUCCESS) RegCloseKey(key);
                            }),
              0)
        << "a read waited on the pipe";
    EXPECT_NE(rc, ERROR_SUCCESS);
    RegCloseStore();
    struct stat st {};
    EXPECT_TRUE(lstat(pipe.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
    EXPECT_TRUE(Bytes(file) == bytes) << "the file was written";
    std::filesystem::remove(pipe);
  }
}

}  // namespace

}  // namespace test_registry_file
