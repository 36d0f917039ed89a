// The store's check and the process's quit, and a check killed halfway.
#include "support/TempDir.h"
#include "win/registry.h"
#include "win/shutdown.h"
#include "win/text.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_registry_check_quit {

using namespace win;

namespace {

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// A store of `servers` keys of ten values each, folded into its file.
bool MakeStore(const std::string& file, int servers) {
  setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
  RegCloseStore();
  {
    RegTransaction batch;
    const std::wstring text(40, L'x');
    for (int i = 0; i < servers; ++i) {
      HKEY key = nullptr;
      if (RegCreateKeyEx(HKEY_CURRENT_USER, (L"Servers\\S" + std::to_wstring(i)).c_str(), KEY_ALL_ACCESS, &key,
                         nullptr) != 0)
        return false;
      for (int v = 0; v < 10; ++v)
        RegSetValueEx(key, (L"V" + std::to_wstring(v)).c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
    if (batch.Commit() != 0) return false;
  }
  RegCloseStore();
  return true;
}

// A store of `servers` keys kept without a log (`kept`), and what a writer
// of it that stopped halfway leaves: the file with its change spilled in
// (`halfway`) and the rollback journal beside it.
struct HalfwayWrite {
  std::string kept, halfway, journal;
};
::testing::AssertionResult WriteHalfway(const std::string& folder, int servers, HalfwayWrite& write) {
  const std::string sound = folder + "/sound.db";
  if (!MakeStore(sound, servers)) return ::testing::AssertionFailure() << "the store could not be made";
  write.kept = Bytes(sound);
  write.kept[18] = write.kept[19] = 1;
  const std::string writer = folder + "/writer.db";
  Write(writer, write.kept);
  sqlite3* db = nullptr;
  if (sqlite3_open(writer.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN IMMEDIATE; UPDATE reg_value SET data = zeroblob(length(data));",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return ::testing::AssertionFailure() << "the writer could not begin";
  }
  write.halfway = Bytes(writer);
  write.journal = Bytes(writer + "-journal");
  sqlite3_close(db);  // rolled back
  if (write.halfway == write.kept) return ::testing::AssertionFailure() << "nothing spilled into the file";
  if (write.journal.empty()) return ::testing::AssertionFailure() << "no journal";
  return ::testing::AssertionSuccess();
}

long WriteOne() {
  HKEY key = nullptr;
  long rc = RegCreateKeyEx(HKEY_CURRENT_USER, L"After", KEY_ALL_ACCESS, &key, nullptr);
  if (rc == ERROR_SUCCESS) {
    DWORD v = 1;
    rc = RegSetValueEx(key, L"v", REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
    RegCloseKey(key);
  }
  return rc;
}

// What the process has read so far (rchar of /proc/PID/io): its reads of
// files and pipes, counted from its fork.
std::size_t ReadBytes(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  std::string name;
  std::size_t value = 0;
  while (io >> name >> value)
    if (name == "rchar:") return value;
  return 0;
}

class CheckAndQuit : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.Ok()); }
  void TearDown() override {
    EndShutdown();
    RegCloseStore();
    unsetenv("RAVENSIGHT_REGISTRY");
  }
  // FILE written with BYTES and the rollback journal JOURNAL beside it (no
  // log), then checked as at start-up: in the background, the tree read
  // meanwhile.
  static StoreCheck CheckedBesideJournal(const std::string& file, const std::string& bytes,
                                         const std::string& journal) {
    for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(file + side);
    Write(file, bytes);
    Write(file + "-journal", journal);
    setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
    RegCloseStore();
    RegCheckStoreInBackground();
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_READ, &key) == ERROR_SUCCESS) RegCloseKey(key);
    const StoreCheck check = RegCheckStore();
    RegCloseStore();
    return check;
  }
  TempDir dir{"rvregquit"};
  std::string folder = dir.Path().string();
};

// The quit asked while the check waits for its turn at the store (another
// opener holds it): the check stops, writes nothing (nor leaves the log's
// files beside the file) and every call fails; once the store is closed
// nothing of it is remembered, and the next check finds the store sound.
TEST_F(CheckAndQuit, AQuitStopsTheCheckWhichWritesNothingAndRemembersNothing) {
  const std::string file = folder + "/registry.db";
  ASSERT_TRUE(MakeStore(file, 50));
  const std::string before = Bytes(file);
  const int turn = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(turn, 0);
  ASSERT_EQ(flock(turn, LOCK_EX), 0);
  RegCheckStoreInBackground();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(RegCheckingStore());
  BeginShutdown();
  const StoreCheck stopped = RegCheckStore();
  close(turn);
  EXPECT_EQ(stopped.problem, StoreProblem::Stopped) << WideToUtf8(stopped.detail);
  EXPECT_NE(WriteOne(), ERROR_SUCCESS) << "a write after a check that did not end";
  RegCloseStore();
  EXPECT_TRUE(Bytes(file) == before) << "the file is as it was";
  for (const char* side : {"-wal", "-shm"})
    EXPECT_FALSE(std::filesystem::exists(file + side)) << side << " left beside the file";

  EndShutdown();
  const StoreCheck again = RegCheckStore();
  EXPECT_EQ(again.problem, StoreProblem::None) << WideToUtf8(again.detail);
  EXPECT_EQ(WriteOne(), ERROR_SUCCESS);
}

// A store kept without a log, with the rollback journal of a writer that
// stopped halfway beside it: the check plays the journal back in memory, so
// that a check killed at any moment leaves no copy of the store in the
// temporary folder (nor anywhere), and the next start finds the store sound
// and reads every server as it was before the writer began. The kills come
// at events of the check, not at times: as soon as anything shows in the
// temporary folder, at parts of its reading of the file and journal (the
// bytes it has read, /proc/PID/io), and at polls after that read.
TEST_F(CheckAndQuit, ACheckKilledHalfwayLeavesNoCopyAndTheNextStartReadsTheStore) {
  constexpr int kServers = 3000;
  HalfwayWrite write;
  ASSERT_TRUE(WriteHalfway(folder, kServers, write));
  const std::string& halfway = write.halfway;
  const std::string& journal = write.journal;
  const std::string file = folder + "/registry.db";

  const std::string temporary = folder + "/tmp";
  std::filesystem::create_directory(temporary);
  setenv("TMPDIR", temporary.c_str(), 1);
  setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
  RegCloseStore();
  const auto empty = [&temporary] { return std::filesystem::is_empty(temporary); };
  const auto leaveHalfway = [&] {
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file + suffix);
    Write(file, halfway);
    Write(file + "-journal", journal);
    chmod(file.c_str(), 0600);
  };
  ASSERT_GT(ReadBytes(getpid()), 0u) << "/proc/PID/io cannot be read: the kills cannot be placed";
  const std::size_t toRead = halfway.size() + journal.size();
  // A kill point: a part of the reading (of toRead), or polls after it.
  struct Point {
    double read;
    int pollsAfter;
  };
  const Point points[] = {{0.0, 0},  {0.25, 0}, {0.5, 0},  {0.75, 0},  {1.0, 0},
                          {1.0, 4},  {1.0, 16}, {1.0, 64}, {1.0, 256}, {1.0, 1024}};
  int killedReading = 0;
  // Rounds until one kill came while the check was reading (a machine that
  // keeps this thread waiting lets the check end first), at most three.
  for (int round = 0; round < 3 && killedReading == 0; ++round) {
    for (const Point& point : points) {
      SCOPED_TRACE("killed at " + std::to_string(point.read) + " of the read, " + std::to_string(point.pollsAfter) +
                   " polls after");
      leaveHalfway();
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        RegCheckStore();
        _exit(0);
      }
      bool leftNothing = true;
      bool ended = false;
      std::size_t read = 0;
      int polls = 0;
      int status = 0;
      // Polls until the kill point, the child's end, or a copy seen.
      for (;;) {
        if (waitpid(child, &status, WNOHANG) == child) {
          ended = true;
          break;
        }
        if (!empty()) {
          leftNothing = false;
          break;
        }
        read = ReadBytes(child);
        if (read > 0 && static_cast<double>(read) >= point.read * static_cast<double>(toRead) &&
            polls++ >= point.pollsAfter)
          break;
      }
      if (!ended) {
        kill(child, SIGKILL);
        ASSERT_EQ(waitpid(child, &status, 0), child);
      }
      if (!ended && WIFSIGNALED(status) && read > 0) ++killedReading;
      EXPECT_TRUE(leftNothing && empty()) << "a copy of the store in the temporary folder";
    }
  }
  EXPECT_GT(killedReading, 0) << "no check was killed while it read the store";
  // The last kill's leftovers as they are: the journal played back (by the
  // check in memory, by the writer's connection into the file) gives the
  // store as it was before the writer began.

  const StoreCheck check = RegCheckStore();
  EXPECT_EQ(check.problem, StoreProblem::None) << WideToUtf8(check.detail);
  EXPECT_TRUE(empty());
  int servers = 0;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers", KEY_READ, &key), ERROR_SUCCESS);
  wchar_t name[64];
  for (DWORD length = 64; RegEnumKeyEx(key, static_cast<DWORD>(servers), name, &length) == ERROR_SUCCESS; length = 64)
    ++servers;
  RegCloseKey(key);
  EXPECT_EQ(servers, kServers);
  wchar_t text[64] = {};
  DWORD size = sizeof text;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, L"Servers\\S0", KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, L"V0", nullptr, reinterpret_cast<BYTE*>(text), &size), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(std::wstring(text), std::wstring(40, L'x'));
  unsetenv("TMPDIR");
}

// A rollback journal beside a file whose header says it is kept with the
// log (a writer of the file as it was before, stopped halfway): the check
// plays it back in memory too (the log's index in the connection's own
// memory), and a file it does not find sound is not written, by the check
// nor by a reader meanwhile.
TEST_F(CheckAndQuit, AJournalBesideAFileKeptWithTheLogIsPlayedBackInMemory) {
  const std::string sound = folder + "/sound.db";
  ASSERT_TRUE(MakeStore(sound, 50));
  const std::string store = Bytes(sound);
  std::string kept = store;
  kept[18] = kept[19] = 1;
  const std::string writer = folder + "/writer.db";
  Write(writer, kept);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(writer.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN IMMEDIATE; UPDATE reg_value SET data = zeroblob(length(data));",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const std::string journal = Bytes(writer + "-journal");
  sqlite3_close(db);
  ASSERT_FALSE(journal.empty());
  const std::string file = folder + "/registry.db";
  std::string damaged = store;
  damaged.resize(damaged.size() / 2);  // cut short: not sound whatever the journal gives back
  for (const std::string& bytes : {store, damaged}) {
    SCOPED_TRACE(bytes.size() == store.size() ? "the file whole" : "the file cut short");
    const StoreCheck check = CheckedBesideJournal(file, bytes, journal);
    if (check.problem != StoreProblem::None) {
      EXPECT_TRUE(Bytes(file) == bytes) << "a file not found sound was written";
    }
    if (bytes.size() != store.size()) {
      EXPECT_EQ(check.problem, StoreProblem::Damaged) << WideToUtf8(check.detail);
    }
  }
}

// A journal of one page whose checksum does not match (torn as it was
// written), beside a file cut short: the playback in memory fails on it. The
// file is damaged, and the writer's connection must not play the journal
// into it before that verdict; the same journal beside the whole file is
// harmless. Nor is a journal played into a file whose image played back but
// could not be read whole.
TEST_F(CheckAndQuit, AJournalThatDoesNotPlayBackIsNotPlayedIntoAFileCutShort) {
  const std::string sound = folder + "/sound.db";
  ASSERT_TRUE(MakeStore(sound, 20));
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(sound.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode = DELETE; PRAGMA page_size = 512; VACUUM;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const std::string store = Bytes(sound);
  const std::string writer = folder + "/writer.db";
  Write(writer, store);
  ASSERT_EQ(sqlite3_open(writer.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA cache_size = 2; BEGIN IMMEDIATE; UPDATE reg_value SET data = zeroblob(length(data));",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  std::string journal = Bytes(writer + "-journal");
  sqlite3_close(db);
  // The header (a sector), then the first page: its number, its bytes and
  // its checksum, spoilt.
  const auto word = [&journal](std::size_t at) {
    return (std::size_t{static_cast<unsigned char>(journal[at])} << 24) |
           (std::size_t{static_cast<unsigned char>(journal[at + 1])} << 16) |
           (std::size_t{static_cast<unsigned char>(journal[at + 2])} << 8) | static_cast<unsigned char>(journal[at + 3]);
  };
  ASSERT_GE(journal.size(), 28u);
  const std::size_t oneRecord = word(20) + 4 + word(24) + 4;
  ASSERT_GE(journal.size(), oneRecord);
  journal.resize(oneRecord);
  const std::string whole = journal;
  for (std::size_t i = oneRecord - 4; i < oneRecord; ++i) journal[i] = static_cast<char>(journal[i] ^ 0x5A);
  const std::string file = folder + "/registry.db";
  // Kept with the log, its last page broken and more after it than the
  // journal's writer left: the image plays back, but is not read whole.
  {
    SCOPED_TRACE("the last page broken, more after it");
    std::string bytes = store;
    bytes[18] = bytes[19] = 2;
    bytes.replace(bytes.size() - 512, 512, std::string(512, '\xAB'));
    bytes += std::string(261, '\xAB');
    const StoreCheck check = CheckedBesideJournal(file, bytes, whole);
    EXPECT_EQ(check.problem, StoreProblem::Damaged) << WideToUtf8(check.detail);
    EXPECT_TRUE(Bytes(file) == bytes) << "a file not found sound was written";
  }
  for (const std::size_t size : {store.size(), store.size() - 1000, store.size() / 2 + 7}) {
    SCOPED_TRACE("the file's first " + std::to_string(size) + " bytes of " + std::to_string(store.size()));
    const std::string bytes = store.substr(0, size);
    const StoreCheck check = CheckedBesideJournal(file, bytes, journal);
    if (size == store.size()) {
      EXPECT_EQ(check.problem, StoreProblem::None) << WideToUtf8(check.detail);
    } else {
      EXPECT_EQ(check.problem, StoreProblem::Damaged) << WideToUtf8(check.detail);
      EXPECT_TRUE(Bytes(file) == bytes) << "a file not found sound was written";
    }
  }
}


// A file and the journal beside it that together pass what the check holds
// in memory: told too large to check, with nothing written to the file or
// the journal (the writer's connection would play the journal into the
// file) and every call refused, sound or cut short; at the cap itself
// they are played back in memory and judged. The cap lowered for the test.
TEST_F(CheckAndQuit, AFileAndJournalAboveTheCapAreToldTooLargeAndLeftAsTheyAre) {
  HalfwayWrite write;
  ASSERT_TRUE(WriteHalfway(folder, 200, write));
  const std::string& halfway = write.halfway;
  const std::string& journal = write.journal;
  struct RestoreCap {
    ~RestoreCap() { RegSetCheckMemoryCap(0); }
  } restore;
  const std::string file = folder + "/registry.db";
  for (const std::string& bytes : {halfway, halfway.substr(0, halfway.size() / 2)}) {
    const bool whole = bytes.size() == halfway.size();
    const std::size_t total = bytes.size() + journal.size();
    for (const std::size_t cap : {total - 1, total}) {
      SCOPED_TRACE(std::string(whole ? "the file whole" : "the file cut short") + ", the cap " +
                   (cap < total ? "one byte below them" : "at their size"));
      RegSetCheckMemoryCap(cap);
      ASSERT_EQ(RegCheckMemoryCap(), cap);
      for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(file + side);
      Write(file, bytes);
      Write(file + "-journal", journal);
      setenv("RAVENSIGHT_REGISTRY", file.c_str(), 1);
      RegCloseStore();
      const StoreCheck check = RegCheckStore();
      if (cap < total) {
        EXPECT_EQ(check.problem, StoreProblem::TooLarge) << WideToUtf8(check.detail);
        EXPECT_FALSE(check.readable);
        EXPECT_NE(check.detail.find(L" KB, more than the "), std::wstring::npos) << WideToUtf8(check.detail);
        EXPECT_NE(WriteOne(), ERROR_SUCCESS) << "a write to a store too large to check";
      } else {
        EXPECT_EQ(check.problem, whole ? StoreProblem::None : StoreProblem::Damaged) << WideToUtf8(check.detail);
      }
      RegCloseStore();
      if (cap < total || !whole) {
        EXPECT_TRUE(Bytes(file) == bytes) << "the file was written";
        EXPECT_TRUE(Bytes(file + "-journal") == journal) << "the journal was written";
        for (const char* side : {"-wal", "-shm"})
          EXPECT_FALSE(std::filesystem::exists(file + side)) << side << " left beside the file";
      }
    }
  }
  // Once the cap is 1 GB again, the sound one is played back and read.
  RegSetCheckMemoryCap(0);
  EXPECT_EQ(RegCheckMemoryCap(), std::size_t{1} << 30);
  for (const char* side : {"-wal", "-shm"}) std::filesystem::remove(file + side);
  Write(file, halfway);
  Write(file + "-journal", journal);
  RegCloseStore();
  const StoreCheck check = RegCheckStore();
  EXPECT_EQ(check.problem, StoreProblem::None) << WideToUtf8(check.detail);
  EXPECT_EQ(WriteOne(), ERROR_SUCCESS);
}

}  // namespace

}  // namespace test_registry_check_quit
