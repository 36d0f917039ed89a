// Many writers at once: threads of this process and other processes
// (tests/fixtures/regwriter), and a writer killed in the middle.
#include "support/TempRegistry.h"
#include "win/module.h"
#include "win/registry.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

// A namespace of its own: the folder's test files compile as one unit.
namespace test_registry_concurrency {

using namespace win;

namespace {

// A child process whose standard output we read line by line.
class Child {
 public:
  explicit Child(const std::vector<std::string>& args) {
    std::string program = WideToUtf8(GetProgramFolder()) + "/fixtures/rvtest_regwriter";
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;  // dup2 makes the child's end inheritable
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    m_out = fdopen(fds[0], "r");
  }
  ~Child() {
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      Wait();
    }
    if (m_out) fclose(m_out);
  }
  bool started() const { return m_pid > 0 && m_out; }
  // The next number the child reported; -1 at its end.
  int Next() {
    char line[64];
    return std::fgets(line, sizeof line, m_out) ? std::atoi(line) : -1;
  }
  void Kill() { kill(m_pid, SIGKILL); }
  int Wait() {
    int status = 0;
    if (m_pid > 0) waitpid(m_pid, &status, 0);
    m_pid = -1;
    return status;
  }

 private:
  pid_t m_pid = -1;
  FILE* m_out = nullptr;
};

std::set<std::wstring> ValueNames(const wchar_t* path) {
  std::set<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, path, KEY_READ, &key) != 0) return names;
  wchar_t name[64];
  DWORD length = 64;
  for (DWORD i = 0; RegEnumValue(key, i, name, &length, nullptr, nullptr, nullptr) == 0;
       ++i, length = 64)
    names.insert(name);
  RegCloseKey(key);
  return names;
}

long SetDword(HKEY key, const std::wstring& name, DWORD value) {
  return RegSetValueEx(key, name.c_str(), REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

TEST(RegistryConcurrency, ThreadsWriteCreateAndReadAtOnce) {
  TempRegistry temp;
  constexpr int kThreads = 8, kWrites = 100;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kWrites; ++i) {
        // Every thread creates the same deep path and writes into one key.
        HKEY key = nullptr;
        if (RegCreateKeyEx(HKEY_CURRENT_USER, L"Shared\\Deep\\Path", KEY_ALL_ACCESS, &key,
                           nullptr) != 0 ||
            SetDword(key, L"t" + std::to_wstring(t) + L"_" + std::to_wstring(i), 1) != 0)
          ++failures;
        // and now and then walks it while the others write
        wchar_t name[64];
        DWORD length = 64;
        for (DWORD n = 0;
             i % 10 == 0 && RegEnumValue(key, n, name, &length, nullptr, nullptr, nullptr) == 0;
             ++n, length = 64) {
        }
        RegCloseKey(key);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(ValueNames(L"Shared\\Deep\\Path").size(), std::size_t{kThreads * kWrites});
}

TEST(RegistryConcurrency, TwoProcessesAndThisOneWriteAtOnce) {
  TempRegistry temp;
  constexpr int kCount = 200;
  Child a({"values", "Shared", "a", std::to_string(kCount)});
  Child b({"values", "Shared", "b", std::to_string(kCount)});
  ASSERT_TRUE(a.started() && b.started());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Shared", KEY_ALL_ACCESS, &key, nullptr), 0);
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(SetDword(key, L"p" + std::to_wstring(i), 1), 0);
  RegCloseKey(key);
  while (a.Next() >= 0) {
  }
  while (b.Next() >= 0) {
  }
  int statusA = a.Wait(), statusB = b.Wait();
  ASSERT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0);
  ASSERT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0);
  std::set<std::wstring> names = ValueNames(L"Shared");
  EXPECT_EQ(names.size(), std::size_t{3 * kCount});
  for (const wchar_t* prefix : {L"a", L"b", L"p"})
    for (int i = 0; i < kCount; ++i)
      EXPECT_TRUE(names.count(prefix + std::to_wstring(i))) << prefix << i;
}

// Two programs starting together on a store that does not exist yet: both
// set the store up, and neither may fail a write or stall on the other.
TEST(RegistryConcurrency, TwoProcessesCreatingANewStoreTogetherLoseNothing) {
  constexpr int kRounds = 20, kCount = 5;
  for (int round = 0; round < kRounds; ++round) {
    TempRegistry temp;
    const auto start = std::chrono::system_clock::now() + std::chrono::milliseconds(150);
    const std::string startAt = std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count());
    setenv("RVTEST_START_AT", startAt.c_str(), 1);
    Child a({"values", "Shared", "a", std::to_string(kCount)});
    Child b({"values", "Shared", "b", std::to_string(kCount)});
    unsetenv("RVTEST_START_AT");
    ASSERT_TRUE(a.started() && b.started());
    while (a.Next() >= 0) {
    }
    while (b.Next() >= 0) {
    }
    int statusA = a.Wait(), statusB = b.Wait();
    ASSERT_TRUE(WIFEXITED(statusA) && WEXITSTATUS(statusA) == 0)
        << "round " << round << ": first writer failed with " << WEXITSTATUS(statusA);
    ASSERT_TRUE(WIFEXITED(statusB) && WEXITSTATUS(statusB) == 0)
        << "round " << round << ": second writer failed with " << WEXITSTATUS(statusB);
    EXPECT_EQ(ValueNames(L"Shared").size(), std::size_t{2 * kCount}) << "round " << round;
    RegCloseStore();
  }
}

// A read scope sees the store as it was at its first read, whatever other
// threads commit meanwhile, and writes nothing itself.
TEST(RegistryConcurrency, AReadScopeSeesOneState) {
  TempRegistry temp;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Snap", KEY_ALL_ACCESS, &key, nullptr), 0);
  ASSERT_EQ(SetDword(key, L"a", 1), 0);
  const auto read = [&](const wchar_t* name) {
    DWORD value = 0, size = 4;
    return RegQueryValueEx(key, name, nullptr, reinterpret_cast<BYTE*>(&value), &size) == 0 ? int(value) : -1;
  };
  {
    RegReadTransaction scope;
    ASSERT_EQ(scope.Status(), ERROR_SUCCESS);
    EXPECT_EQ(read(L"a"), 1);
    std::thread writer([&] {
      EXPECT_EQ(SetDword(key, L"a", 2), 0);  // not held up by the reader
      EXPECT_EQ(SetDword(key, L"b", 3), 0);
    });
    writer.join();
    EXPECT_EQ(read(L"a"), 1);
    EXPECT_EQ(read(L"b"), -1);
    EXPECT_EQ(SetDword(key, L"c", 4), ERROR_ACCESS_DENIED);
    RegTransaction inner;
    EXPECT_EQ(inner.Status(), ERROR_ACCESS_DENIED);
    {
      RegReadTransaction nested;
      EXPECT_EQ(nested.Status(), ERROR_SUCCESS);
      EXPECT_EQ(read(L"a"), 1);
    }
    EXPECT_EQ(read(L"a"), 1) << "the nested scope's end leaves the outer one open";
  }
  EXPECT_EQ(read(L"a"), 2);
  EXPECT_EQ(read(L"b"), 3);
  EXPECT_EQ(read(L"c"), -1);
  {
    // Inside a write transaction it changes nothing: its writes are seen.
    RegTransaction write;
    {
      RegReadTransaction scope;
      EXPECT_EQ(scope.Status(), ERROR_SUCCESS);
      EXPECT_EQ(SetDword(key, L"c", 5), 0);
      EXPECT_EQ(read(L"c"), 5);
    }
    EXPECT_EQ(write.Commit(), ERROR_SUCCESS);
  }
  EXPECT_EQ(read(L"c"), 5);
  RegCloseKey(key);
}

TEST(RegistryConcurrency, KilledWriterLosesNothingItCommitted) {
  TempRegistry temp;
  int lastReported = -1;
  {
    Child writer({"batches", "Batches"});
    ASSERT_TRUE(writer.started());
    // Let it commit a good number of batches, then kill it wherever it is.
    while (lastReported < 40) {
      int n = writer.Next();
      ASSERT_GE(n, 0) << "the writer ended early";
      lastReported = n;
    }
    writer.Kill();
    writer.Wait();
  }
  RegCloseStore();
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(temp.file().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);
  }
  std::set<std::wstring> names = ValueNames(L"Batches");
  ASSERT_EQ(names.size() % 10, 0u) << "a batch survived in part";
  for (int i = 0; i <= lastReported; ++i)
    for (int j = 0; j < 10; ++j)
      EXPECT_TRUE(names.count(L"b" + std::to_wstring(i) + L"_" + std::to_wstring(j))) << i;
  // The store is usable afterwards.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, L"Batches", KEY_ALL_ACCESS, &key, nullptr), 0);
  EXPECT_EQ(SetDword(key, L"after", 1), 0);
  RegCloseKey(key);
}

}  // namespace

}  // namespace test_registry_concurrency
