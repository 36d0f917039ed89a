// Where the registry file is made, and that it stays private.
#include "support/RequirePeer.h"
#include "support/TempDir.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sqlite3.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>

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

// A store the program cannot use is named with the reason at start-up, never
// written or repaired, and every later write fails instead of seeming to work.
TEST_F(RegistryFile, AStoreThatCannotBeUsedIsToldAndLeftAsItIs) {
  const std::string good = folder + "/good.db";
  // A sound store with enough in it to span many pages.
  setenv("RAVENSIGHT_REGISTRY", good.c_str(), 1);
  RegCloseStore();
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_ALL_ACCESS, &key, nullptr), 0);
    const std::wstring text(500, L'x');
    for (int i = 0; i < 200; ++i)
      ASSERT_EQ(RegSetValueEx(key, std::to_wstring(i).c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                              static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
                0);
    RegCloseKey(key);
  }
  RegCloseStore();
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
  } cases[] = {
      {"random bytes", [&](const std::string& p) { write(p, noise); }, StoreProblem::Damaged},
      // Far from the pages a new key is written to: only reading it all finds it.
      {"a page in the middle broken",
       [&](const std::string& p) {
         std::string broken = store;
         const std::size_t page = (broken.size() / 4096 / 2) * 4096;
         std::fill_n(broken.begin() + static_cast<long>(page), 16, '\xff');
         write(p, broken);
       },
       StoreProblem::Damaged},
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
      {"a folder in its place", [](const std::string& p) { std::filesystem::create_directory(p); },
       StoreProblem::NotAFile},
      {"a link in its place", [&](const std::string& p) { std::filesystem::create_symlink(good, p); },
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
      const std::string before = file ? Bytes(path) : std::string();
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
      RegCloseStore();
      if (file) EXPECT_TRUE(Bytes(path) == before) << "the file is as it was";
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
  EXPECT_EQ(RegCheckStore().problem, StoreProblem::None);
  RegCloseStore();
  write(good, store);
  EXPECT_TRUE(Bytes(good) == store) << "the link's target is untouched";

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

// Runs body as a user who is not root (root reads and writes past the
// permission bits): in this process when it is not root, else in a child
// that gives root up. What body returns comes back as text.
std::string AsUnprivilegedUser(const std::function<std::string()>& body) {
  RegCloseStore();  // no connection is shared with the child
  if (geteuid() != 0) return body();
  int fds[2];
  if (pipe(fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    constexpr uid_t kNobody = 65534;
    const std::string out = setgroups(0, nullptr) == 0 && setresgid(kNobody, kNobody, kNobody) == 0 &&
                                    setresuid(kNobody, kNobody, kNobody) == 0
                                ? body()
                                : "could not give root up";
    for (std::size_t at = 0; at < out.size();) {
      const ssize_t n = write(fds[1], out.data() + at, out.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return out;
}

// What a user of the store sees: the check's verdict, every server key with
// its name, and what a write gives.
std::string WhatTheStoreShows() {
  std::ostringstream out;
  const StoreCheck check = RegCheckStore();
  out << "check " << static_cast<int>(check.problem) << " " << WideToUtf8(check.detail) << "\n";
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

  const std::string readOnly = "check " + std::to_string(static_cast<int>(StoreProblem::ReadOnly)) + " ";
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
                       " Permission denied\nopen " + std::to_string(ERROR_REGISTRY_IO_FAILED) + "\n");
  chmod(file.c_str(), 0600);
  chmod(locked.c_str(), 0700);
  EXPECT_TRUE(Bytes(file) == before) << "the file is as it was";
}

}  // namespace

namespace {

// A full disk at start is told as one, whichever step of the check meets it
// (SQLite calls a failed growth of its shared-memory file an I/O error). The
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
    RegCloseStore();
    _exit(static_cast<int>(check.problem));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
  if (WEXITSTATUS(status) == kNoMount) RV_REQUIRE_ROOT("no mount namespace of the test's own");
  ASSERT_NE(WEXITSTATUS(status), kNoStore) << "the store could not be made";
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(StoreProblem::Full));
}

}  // namespace
