// The fixture of the start-up tests: the program itself, started from a
// folder of the test's own (its store, its runtime folder), and what the
// cases read of it.
#pragma once

#include "RVServices/QFRegTool.h"
#include "RVServices/RVResult.h"
#include "peers/ScriptedTcpPeer.h"
#include "peers/ScriptedUdpPeer.h"
#include "peers/UdpFlood.h"
#include "settings/RVSettings.h"
#include "support/InstalledProgramFolder.h"
#include "support/RequirePeer.h"
#include "support/TempDir.h"
#include "win/registry.h"
#include "win/instance.h"
#include "win/text.h"
#include "win/window.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>
#include <poll.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;


namespace {


constexpr const wchar_t* kName = L"Ravensight 3 Startup Mutex";
// Loose: a start whose plug-in verdicts are kept reaches its servers in
// seconds on a loaded machine, one that tries every plug-in in a minute or two
// under the sanitizers on two busy cores.
constexpr std::chrono::seconds kStartBound{120};
constexpr std::chrono::seconds kTrialsBound{240};

// How a plug-in's crash at load ends the program (EndsWithin): by the
// signal, or under the sanitizers by their handler, which reports the fault
// and exits with status 1.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kCrashEnd = 1;
#else
constexpr int kCrashEnd = -2;
#endif

// The exit status when the process ends within a hang guard (killed past it:
// -1), -2 when it ended by a signal.
int EndsWithin(pid_t pid, std::chrono::milliseconds guard) {
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + guard;
  for (;;) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    if (ended < 0) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

class Startup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_folder.Ok());
    setenv("XDG_RUNTIME_DIR", m_folder.Path().c_str(), 1);
    setenv("RAVENSIGHT_REGISTRY", (m_folder / "registry.db").c_str(), 1);
    // The store a case reads and writes is its own folder's: one that an
    // earlier case left open would take this case's writes.
    win::RegCloseStore();
  }
  void TearDown() override { win::RegCloseStore(); }

  // The program's exit code, -1 when it did not end normally.
  int RunProgram(std::vector<std::string> arguments) {
    const char* bin = std::getenv("RV_BIN_DIR");
    std::string exe = std::string(bin ? bin : ".") + "/ravensight";
    arguments.insert(arguments.begin(), exe);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // A first start that brings the store to its layout and ends. The starts
  // after it find every plug-in file's verdict kept beside the store: the
  // first such start of the test program waits for its trials (all of them,
  // written once they ended) and keeps the verdicts, the other cases get a
  // copy. A start that tries every plug-in takes a minute and more on two
  // busy cores under the sanitizers: that is not what the cases wait for.
  void FirstStart() {
    static TempDir kept{"rvverdicts"};
    const std::filesystem::path verdicts = m_folder / "plugin-checks", keptFile = kept / "plugin-checks";
    const bool seeded = std::filesystem::exists(keptFile);
    if (seeded) std::filesystem::copy_file(keptFile, verdicts);
    pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    if (!seeded) {
      const auto end = std::chrono::steady_clock::now() + kTrialsBound;
      while (!std::filesystem::exists(verdicts) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!std::filesystem::exists(verdicts)) Terminate(pid);
      ASSERT_TRUE(std::filesystem::exists(verdicts)) << "the first start's trials were not kept in time";
    }
    // The layout brought up to date (after the store's check: a quit during
    // it saves nothing).
    EXPECT_TRUE(WaitForStored(L"RegistryVersion", 2));
    win::RegCloseStore();
    ASSERT_EQ(Terminate(pid), 0);
    if (!seeded) std::filesystem::copy_file(verdicts, keptFile);
    win::RegCloseStore();
  }

  // Starts the program and returns once it holds the instance lock (its
  // socket is there); -1 when it could not be started.
  // `launcher` (a program and its arguments) is run instead, with the
  // program's path as its last argument: it is to exec it.
  // `program` is the program's path when it is not the build's.
  pid_t StartProgram(std::vector<std::string> launcher = {}, std::string program = {}) {
    const pid_t pid = SpawnProgram(std::move(launcher), std::move(program));
    if (pid < 0) return -1;
    const auto end = std::chrono::steady_clock::now() + kStartBound;
    while (!InstanceHeld() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
  }
  // As StartProgram, without waiting for the instance (a start that may
  // hold none).
  static pid_t SpawnProgram(std::vector<std::string> launcher = {}, std::string program = {}) {
    const char* bin = std::getenv("RV_BIN_DIR");
    launcher.push_back(program.empty() ? std::string(bin ? bin : ".") + "/ravensight" : program);
    std::vector<char*> argv;
    for (std::string& a : launcher) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
  }
  // Some process holds the instance: its socket is there and its lock file
  // is locked. A socket alone may be one a start ended by its quit's
  // deadline left behind. The lock is read from /proc/locks: taking it here,
  // even for a moment, would turn a start away.
  bool InstanceHeld() const {
    const auto folder = m_folder / "ravensight";
    struct stat st {};
    if (!std::filesystem::exists(folder / "Ravensight-3-Startup-Mutex.sock") ||
        stat((folder / "Ravensight-3-Startup-Mutex.lock").c_str(), &st) != 0)
      return false;
    char id[64];
    std::snprintf(id, sizeof id, " %02x:%02x:%lu ", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);)
      if (line.find("FLOCK") != std::string::npos && line.find("->") == std::string::npos &&
          (line + " ").find(id) != std::string::npos)
        return true;
    return false;
  }
  // A launcher for StartProgram that appends the program's standard error
  // to `errors`.
  static std::vector<std::string> ErrorsTo(const std::filesystem::path& errors) {
    return {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"};
  }
  // What earlier starts knew of the plug-in files, gone: their verdicts and
  // marks (the next start tries every file again).
  void ForgetPluginFiles() const {
    std::filesystem::remove(m_folder / "plugin-checks");
    std::filesystem::remove(m_folder / "plugin-loads");
  }
  // The program of a folder MakeProgramFolder made, its plug-ins writing
  // what they are told to `log`; as StartProgram.
  pid_t StartFromFolder(const std::filesystem::path& folder, const std::filesystem::path& log,
                        std::vector<std::string> launcher = {}) {
    setenv("RVTEST_PLUGIN_LOG", log.c_str(), 1);
    const pid_t pid = StartProgram(std::move(launcher), (folder / "ravensight").string());
    unsetenv("RVTEST_PLUGIN_LOG");
    return pid;
  }
  // A failed assertion leaves no program running (one that ended is reaped).
  struct Reaped {
    pid_t pid;
    ~Reaped() {
      if (waitpid(pid, nullptr, WNOHANG) == 0 && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
    }
  };
  // The exit code after a termination request, -1 when it did not end
  // normally.
  static int Terminate(pid_t pid) {
    kill(pid, SIGTERM);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }
  // The exit code, or -1 when it did not end normally or not within `limit`
  // (then it is killed).
  static int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const int ended = EndsWithin(pid, limit);
    return ended == -2 ? -1 : ended;
  }
  // What a quit took: its exit code (-1 when it did not end normally, or
  // was given up past its bound), the seconds from the request to its end,
  // and of those the seconds the program's main thread, which carries the
  // quit, was ready to run but waited for a core: the machine's load, not
  // the program's time. The end is awaited as an event and the ended
  // process read before it is reaped.
  struct QuitTime {
    int status = -1;
    double seconds = 0;
    double waitedForACore = 0;
    double OwnSeconds() const { return seconds - waitedForACore; }
  };
  static double SecondsWaitedForACore(pid_t pid) {
    // "ns on a core, ns waiting on a run queue, slices" of the main thread.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/schedstat");
    unsigned long long ran = 0, waited = 0;
    stat >> ran >> waited;
    return static_cast<double>(waited) / 1e9;
  }
  // Asks the program to quit (`terminations` SIGTERMs 2 ms apart) and awaits
  // its end; one that takes more than `bound` of its own time is given up
  // (killed) there, so a quit that hangs fails within the bound.
  static QuitTime TimeQuit(pid_t pid, int terminations = 1, std::chrono::milliseconds bound = std::chrono::seconds(3)) {
    QuitTime quit;
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    const double waitedBefore = SecondsWaitedForACore(pid);
    const auto asked = std::chrono::steady_clock::now();
    for (int i = 0; i < terminations; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      kill(pid, SIGTERM);
    }
    const double limit = std::chrono::duration<double>(bound).count();
    bool over = false;
    for (pollfd fd{ended, POLLIN, 0}; ended >= 0 && !over; fd.revents = 0) {
      over = poll(&fd, 1, 20) == 1;
      quit.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
      if (!over && quit.seconds - (SecondsWaitedForACore(pid) - waitedBefore) > limit) break;
    }
    if (ended >= 0) close(ended);
    siginfo_t info{};
    if (over && waitid(P_PID, pid, &info, WEXITED | WNOWAIT) == 0)
      quit.waitedForACore = SecondsWaitedForACore(pid) - waitedBefore;
    else
      kill(pid, SIGKILL);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && over && WIFEXITED(status)) quit.status = WEXITSTATUS(status);
    return quit;
  }

  // A monitored server of the plug-in at 127.0.0.1:port, stored as the
  // program stores it; its handle's text.
  static std::string StoreServer(const char* pluginGuid, int port, int timeout,
                                 const std::wstring& address = L"127.0.0.1") {
    auto* settings = new RVSettings();
    settings->WriteLock();
    settings->SetServerAddress(address);
    settings->SetServerPort(port);
    settings->SetTimeout(timeout);
    settings->SetUserSetServerName(L"Silent " + std::to_wstring(port));
    settings->SetPluginHandle(RVHandle(pluginGuid));
    settings->WriteUnlock();
    settings->StartMonitoring();
    EXPECT_EQ(settings->Save(), RV_OK);
    const std::string handle = settings->GetServerHandle().toCharString();
    settings->Release();
    return handle;
  }
  // `count` servers of the plug-in, not monitored, at ports from 20000 up
  // and named "Stored <i>", in one commit.
  static void StoreServers(int count, const char* pluginGuid) {
    win::RegTransaction batch;
    for (int i = 0; i < count; ++i) {
      auto* settings = new RVSettings();
      settings->WriteLock();
      settings->SetServerAddress(L"127.0.0.1");
      settings->SetServerPort(20000 + i);
      settings->SetUserSetServerName(L"Stored " + std::to_wstring(i));
      settings->SetPluginHandle(RVHandle(pluginGuid));
      settings->WriteUnlock();
      ASSERT_EQ(settings->Save(), RV_OK);
      settings->Release();
    }
    ASSERT_EQ(batch.Commit(), 0);
  }
  static bool ServerStored(const std::string& handle) {
    QFRegTool reg;
    unsigned long monitoring = 0;
    const bool stored = reg.OpenKey((L"Servers\\" + std::wstring(handle.begin(), handle.end())).c_str()) == 0 &&
                        reg.GetDword(L"Monitoring", monitoring) == 0;
    reg.CloseKey();
    return stored && monitoring == 1;
  }
  static long Stored(const wchar_t* name) {
    QFRegTool reg;
    unsigned long value = 0;
    long rc = reg.OpenKey();
    if (rc == 0) rc = reg.GetDword(name, value);
    reg.CloseKey();
    return rc == 0 ? static_cast<long>(value) : -1;
  }
  // A place of the main window as a user's earlier run left it. Offscreen a
  // window shown there stays there: whether or not a run showed its window
  // before it ended, the place stored after it is this one (a run that
  // stored its window's place before it had one stored the screen's corner).
  static constexpr long kStoredTop = 37, kStoredLeft = 41;
  static void StorePlace() {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(), 0);
    ASSERT_EQ(reg.AddDword(L"MainWindowTop", kStoredTop), 0);
    ASSERT_EQ(reg.AddDword(L"MainWindowLeft", kStoredLeft), 0);
    reg.CloseKey();
    win::RegCloseStore();
  }
  static void ExpectPlaceKept() {
    win::RegCloseStore();
    EXPECT_EQ(Stored(L"MainWindowTop"), kStoredTop);
    EXPECT_EQ(Stored(L"MainWindowLeft"), kStoredLeft);
  }
  static bool WaitForStored(const wchar_t* name, long value) {
    const auto end = std::chrono::steady_clock::now() + kStartBound;
    while (std::chrono::steady_clock::now() < end) {
      win::RegCloseStore();
      if (Stored(name) == value) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Every file of the test's folder (the store and its journals) with its
  // time, size and a digest of its bytes.
  std::map<std::string, std::string> FolderContents() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) {
      if (!entry.is_regular_file()) continue;
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      out[entry.path().filename().string()] = std::to_string(entry.last_write_time().time_since_epoch().count()) +
                                               " " + std::to_string(bytes.str().size()) + " " +
                                               std::to_string(std::hash<std::string>()(bytes.str()));
    }
    return out;
  }

  // The store's keys and values, one line each, for naming what a run
  // changed.
  static std::set<std::string> StoredRows(const std::filesystem::path& file) {
    std::set<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      for (const char* query : {"SELECT 'value', key, name, type, hex(data) FROM reg_value",
                                "SELECT 'key', id, parent, name, fold FROM reg_key",
                                "SELECT 'sequence', name, seq, '', '' FROM sqlite_sequence"}) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &s, nullptr) == SQLITE_OK)
          while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int c = 0; c < 5; ++c) {
              const unsigned char* text = sqlite3_column_text(s, c);
              row += (c ? " | " : "") + std::string(text ? reinterpret_cast<const char*>(text) : "");
            }
            rows.insert(row);
          }
        sqlite3_finalize(s);
      }
    }
    sqlite3_close(db);
    return rows;
  }
  // What differs between a copy of the store and the store now: rows gone
  // and come, or none (then only the file's own bookkeeping moved). The
  // store is read through a copy, so that reading it leaves no log beside it.
  static std::string StoreChange(const std::filesystem::path& was, const std::filesystem::path& store) {
    TempDir now{"rvnow"};
    std::filesystem::copy_file(store, now / "registry.db");
    const std::set<std::string> a = StoredRows(was), b = StoredRows(now / "registry.db");
    std::string out;
    for (const std::string& row : a)
      if (!b.count(row)) out += "\n  gone: " + row;
    for (const std::string& row : b)
      if (!a.count(row)) out += "\n  come: " + row;
    return out.empty() ? "\n  no row differs" : out;
  }

  // The trial's helper beside the program of a folder of its own.
  enum class Helper {
    kOwn,      // none: the program serves as its own
    kPassing,  // one that passes every file untried: a file that passed its trial and does otherwise later
  };
  // The program, its libraries and icons in a folder of their own, with
  // test plug-ins (tests/fixtures/plugins/<fixture>) as its only plug-ins.
  static bool MakeProgramFolder(const std::filesystem::path& folder, const std::vector<std::string>& fixtures,
                                Helper helper) {
    namespace fs = std::filesystem;
    const fs::path bin = BinDir();
    std::error_code ec;
    fs::create_hard_link(bin / "ravensight", folder / "ravensight", ec);
    if (ec && !fs::copy_file(bin / "ravensight", folder / "ravensight", ec)) return false;
    if (helper == Helper::kPassing) {
      std::ofstream(folder / "rvplugcheck") << "#!/bin/sh\necho B >&3\nshift\ni=0\nfor f in \"$@\"; do\n"
                                               "  printf 'T\\t%d\\nF\\n' $i >&3\n  i=$((i + 1))\ndone\n";
      fs::permissions(folder / "rvplugcheck", fs::perms::owner_all);
    }
    for (const auto& entry : fs::directory_iterator(bin))
      if (entry.path().filename().string().find(".so") != std::string::npos)
        fs::create_symlink(entry.path(), folder / entry.path().filename());
    if (!InstallIcons(folder)) return false;
    fs::create_directories(folder / "plugins");
    for (const std::string& fixture : fixtures) {
      const fs::path plugin = bin / ".." / "tests" / "fixtures" / "plugins" / fixture;
      if (!fs::copy_file(plugin, folder / "plugins" / plugin.filename(), ec) || ec) return false;
    }
    return true;
  }

  TempDir m_folder{"rvstartup"};
};

// What the program wrote to standard error (the launcher's 2>> file).
std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process ended (it is left to be reaped).
bool HasEnded(pid_t pid) {
  siginfo_t info{};
  return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits for `done` (polled) within the bound; false when it never came.
bool WaitFor(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A refusal of the plug-in file kept beside the verdicts (a "P" line of
// `checks`) whose reason begins with `why`.
bool RefusalKept(const std::filesystem::path& checks, const std::string& file, const std::string& why) {
  std::ifstream in(checks);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("P\t", 0) == 0 && line.find(file + "\t" + why) != std::string::npos) return true;
  return false;
}

// The plug-in file added the stored server whose handle's text is `server`
// (not a trial's server), as its `log` says.
bool AddedStored(const std::filesystem::path& log, const std::string& file, const std::string& server) {
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(file + ": add ", 0) == 0 && line.find(server) != std::string::npos) return true;
  return false;
}

// The deadline's words (app/main.cpp).
constexpr char kDeadlineTaken[] = "the quit did not end within its bound";

}  // namespace
