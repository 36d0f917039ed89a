// The program itself, started twice over: a second instance tells the first
// and ends; the first comes forward, closes in order on a termination
// request and leaves its lock behind it free, also while queries wait for
// silent servers.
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
    const char* bin = std::getenv("RV_BIN_DIR");
    launcher.push_back(program.empty() ? std::string(bin ? bin : ".") + "/ravensight" : program);
    std::vector<char*> argv;
    for (std::string& a : launcher) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    const auto socket = m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.sock";
    const auto end = std::chrono::steady_clock::now() + kStartBound;
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid;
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

std::atomic<int> g_signals{0};
win::LRESULT CountingProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  if (msg == win::RegisterWindowMessage(L"Ravensight 3 Startup Message")) ++g_signals;
  return win::DefWindowProc(hwnd, msg, wp, lp);
}

// This process as the first instance: later starts tell its window, which
// counts them (g_signals) as this thread handles its messages.
class CountingFirstInstance {
 public:
  explicit CountingFirstInstance(const wchar_t* windowClass) {
    win::WNDCLASS wc;
    wc.lpfnWndProc = CountingProc;
    wc.lpszClassName = windowClass;
    win::RegisterClass(&wc);
    m_window = win::CreateWindow(windowClass, L"", nullptr);
    m_ready = m_window && m_instance->Claim() == win::InstanceClaim::First &&
              m_instance->Listen(m_window, win::RegisterWindowMessage(L"Ravensight 3 Startup Message"));
  }
  ~CountingFirstInstance() {
    m_instance.reset();
    if (m_window) win::DestroyWindow(m_window);
  }
  bool Ready() const { return m_ready; }

 private:
  std::unique_ptr<win::SingleInstance> m_instance = std::make_unique<win::SingleInstance>(kName);
  win::HWND m_window = nullptr;
  bool m_ready = false;
};

TEST_F(Startup, ASecondInstanceTellsTheFirstAndEnds) {
  {
    CountingFirstInstance first(L"StartupTestWindow");
    ASSERT_TRUE(first.Ready());
    // A second start only hands over: it neither makes a store nor writes
    // into the one the first instance uses (here one never brought up to
    // date, which the first start's migration would change).
    const auto store = m_folder / "registry.db";
    // The second start waits for the answer this thread gives as it takes
    // the message: the messages are handled until it has ended.
    const auto SecondStart = [this] {
      const pid_t second = StartProgram();
      int status = -1;
      EXPECT_TRUE(win::PumpMessagesUntil([&] { return waitpid(second, &status, WNOHANG) == second; },
                                         std::chrono::seconds(60)));
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(SecondStart(), 0);
    EXPECT_EQ(g_signals, 1);
    EXPECT_FALSE(std::filesystem::exists(store));
    {
      QFRegTool reg;
      ASSERT_EQ(reg.OpenKey(), 0);
      ASSERT_EQ(reg.AddDword(L"ShowMainDialog", 0), 0);
    }
    win::RegCloseStore();
    const auto before = FolderContents();
    EXPECT_EQ(SecondStart(), 0);
    EXPECT_EQ(g_signals, 2);
    EXPECT_EQ(FolderContents(), before);
  }
}

TEST_F(Startup, StartsAndEndsCleanlyAndGivesTheLockUp) {
  ASSERT_NO_FATAL_FAILURE(StorePlace());
  pid_t pid = StartProgram();
  ASSERT_GT(pid, 0);
  // The store's check is over once the first start's migration is saved (a
  // quit during the check stops it, and saves nothing).
  EXPECT_TRUE(WaitForStored(L"RegistryVersion", 2));
  win::RegCloseStore();
  EXPECT_EQ(Terminate(pid), 0);
  ExpectPlaceKept();
  EXPECT_EQ(RunProgram({"-plgpath=/nowhere at all", "-RegServer"}), 0);
  EXPECT_EQ(RunProgram({"/UnregServer"}), 0);
  win::SingleInstance after(kName);
  EXPECT_EQ(after.Claim(), win::InstanceClaim::First);
}

TEST_F(Startup, ASecondStartShowsTheHiddenFirstInstance) {
  // A first run brings the settings to the current layout; then the window
  // is set to start hidden.
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(), 0);
    ASSERT_EQ(reg.AddDword(L"ShowMainDialog", 0), 0);
  }
  win::RegCloseStore();
  pid_t pid = StartProgram();
  ASSERT_GT(pid, 0);
  EXPECT_EQ(RunProgram({}), 0);
  // The first instance shows its window, which it records.
  EXPECT_TRUE(WaitForStored(L"ShowMainDialog", 1));
  EXPECT_EQ(Terminate(pid), 0);
}

// A termination request while a large store loads: the load stops at the
// next server, the program ends as at any other time, and the store keeps
// every server as it was (the load's own repairs are not half made). The
// program runs from a folder of its own whose only plug-in holds the load at
// its first server until the termination request has come, and records each
// server it is given.
TEST_F(Startup, ATerminationWhileALargeStoreLoadsEndsItAndKeepsTheStoreWhole) {
  pid_t first = StartProgram();  // the store made and brought to its layout
  ASSERT_GT(first, 0);
  // Once the check is over: a quit during it saves nothing.
  EXPECT_TRUE(WaitForStored(L"RegistryVersion", 2));
  win::RegCloseStore();
  ASSERT_EQ(Terminate(first), 0);
  win::RegCloseStore();
  constexpr int kServers = 3000;
  // tests/fixtures/plugins/data/holdsload.txt
  ASSERT_NO_FATAL_FAILURE(StoreServers(kServers, "5a1d0c2e-0000-4000-8000-000000000010"));
  win::RegCloseStore();

  namespace fs = std::filesystem;
  TempDir folder("rvholdsload");
  // Its hold would fail its trial: a helper that passes it lets the program load it.
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {"holdsload/RVTestHoldsLoad.rvplugin"}, Helper::kPassing));

  const fs::path added = folder / "added.log";
  pid_t pid = StartFromFolder(folder.Path(), added);
  ASSERT_GT(pid, 0);
  Reaped ended{pid};
  const auto Added = [&added] {
    std::ifstream log(added);
    int count = 0;
    for (std::string line; std::getline(log, line);) count += line.find(": add ") != std::string::npos ? 1 : 0;
    return count;
  };
  const auto end = std::chrono::steady_clock::now() + kStartBound;
  while (Added() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(Added(), 1) << "the load never reached its first server";
  kill(pid, SIGTERM);
  // Loose: a loaded machine meets it.
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(60)), 0);
  // The server being added when the request came was the last.
  EXPECT_EQ(Added(), 1);

  win::RegCloseStore();
  QFRegTool servers;
  ASSERT_EQ(servers.OpenExistingKey(L"Servers"), 0);
  std::wstring key;
  std::set<std::wstring> names;
  while (servers.NextKey(key, 0) == 0) {
    auto* settings = new RVSettings();
    EXPECT_EQ(settings->Load(RVHandle(key.c_str())), RV_OK) << win::WideToUtf8(key);
    names.insert(settings->GetUserSetServerName());
    settings->Release();
  }
  servers.CloseKey();
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kServers));
  EXPECT_TRUE(names.count(L"Stored 0") && names.count(L"Stored 2999"));
}

// A quit tells each plug-in of every server it was given that the server
// is removed, in the list's order, and each extender attached to it after
// it, before either is torn down: a plug-in that keeps a server's state
// until then loses nothing. The program runs from a folder of its own whose
// plug-in and extender record every message they get.
TEST_F(Startup, AQuitRemovesEveryServerFromItsPluginBeforeTheTeardown) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());  // the store made and brought to its layout
  constexpr const char* kMessagesGuid = "5a1d0c2e-0000-4000-8000-000000000040";  // data/messages.txt
  for (int port : {27960, 27961, 27962}) StoreServer(kMessagesGuid, port, 2);
  win::RegCloseStore();

  TempDir folder("rvmessages");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {"RVTestMessages.rvplugin", "RVTestExtMessages.rvpluginex"},
                                Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log";
  pid_t pid = StartFromFolder(folder.Path(), log);
  ASSERT_GT(pid, 0);
  Reaped ended{pid};
  const auto Lines = [&log] {
    std::vector<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  const std::string plugin = "RVTestMessages.rvplugin: ", extender = "RVTestExtMessages.rvpluginex: ";
  // The servers in the order the plug-in was given them (the list's), once
  // the extender has every one too.
  const auto Added = [&](const std::string& module) {
    std::vector<std::string> servers;
    for (const std::string& line : Lines())
      if (line.rfind(module + "add ", 0) == 0) servers.push_back(line.substr(module.size() + 4));
    return servers;
  };
  const auto end = std::chrono::steady_clock::now() + kStartBound;
  while (Added(extender).size() < 3 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::vector<std::string> servers = Added(plugin);
  ASSERT_EQ(servers.size(), 3u) << "the plug-in was not given every server";
  ASSERT_EQ(Added(extender), servers);
  const std::size_t before = Lines().size();

  EXPECT_EQ(Terminate(pid), 0);
  std::vector<std::string> told;
  const std::vector<std::string> lines = Lines();
  for (std::size_t i = before; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // Pings may still end as the quit begins; everything else is the quit's.
    if (line.find(": ping ") == std::string::npos) told.push_back(line);
  }
  std::vector<std::string> expected;
  for (const std::string& server : servers) {
    expected.push_back(plugin + "remove " + server);
    expected.push_back(extender + "remove " + server);
  }
  expected.push_back(plugin + "teardown");
  expected.push_back(extender + "teardown");
  EXPECT_EQ(told, expected);
}

// Plug-ins that passed their trial (a helper beside the program that passes
// every file) and then change the program's signal handling after their
// load, in adding a server or in its ping (SA_RESETHAND: the second
// termination would be the default's), or block SIGTERM on the thread that
// loads them; and a plug-in whose static constructor throws, with no helper
// beside the program (the program tries it as its own helper and refuses
// it: loaded here, it would leave the loader locked), also where the
// loader's private state is not what a program might expect (a small
// `_rtld_global` preloaded): two terminations 2 ms apart end the program
// cleanly, not by the signal, within 3 s.
TEST_F(Startup, TwoTerminationsInARowEndTheProgramWithinThreeSecondsWhateverAPluginDid) {
  struct Case {
    const char* what;
    std::vector<std::string> fixtures;
    Helper helper;
    bool preload;  // the small `_rtld_global`
    const char* guid;  // tests/fixtures/plugins/data: a server of it is pinged
    const char* logged;  // what the plug-ins do before the terminations
  };
  const std::string kThrows = "crashing/RVTestThrowsAtLoad.rvplugin";
  const Case cases[] = {
      {"resets SIGTERM's handling as its server is added", {"crashing/RVTestResetHandAdd.rvplugin"},
       Helper::kPassing, false, "5a1d0c2e-0000-4000-8000-000000000025", ": ping-end "},
      {"resets SIGTERM's handling in its ping", {"crashing/RVTestResetHandPing.rvplugin"}, Helper::kPassing, false,
       "5a1d0c2e-0000-4000-8000-000000000026", ": ping-end "},
      {"blocks SIGTERM", {"crashing/RVTestBlocksTerm.rvplugin"}, Helper::kPassing, false,
       "5a1d0c2e-0000-4000-8000-000000000024", ": ping-end "},
      {"throws at load, no helper", {kThrows}, Helper::kOwn, false, nullptr, nullptr},
      {"throws at load, no helper, a small _rtld_global", {kThrows}, Helper::kOwn, true, nullptr, nullptr},
  };
  constexpr auto kQuit = std::chrono::seconds(3);
  FirstStart();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir folder("rvtrialpassed");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), c.fixtures, c.helper));
    if (c.guid) StoreServer(c.guid, 1, 1);
    win::RegCloseStore();
    std::filesystem::remove(m_folder / "plugin-checks");
    const std::filesystem::path log = folder / "plugin.log";
    std::vector<std::string> launcher;
    if (c.preload) {
      const char* sanitizer = std::getenv("ASAN_OPTIONS");
      launcher = {"env", "LD_PRELOAD=" + (std::filesystem::path(BinDir()) / ".." / "tests" / "fixtures" /
                                          "librvtest_small_rtld.so").string(),
                  // Loaded before the sanitizer's own runtime, where there is one.
                  "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
    }
    pid_t pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    const auto Logged = [&log, &c] {
      std::ifstream in(log);
      for (std::string line; std::getline(in, line);)
        if (line.find(c.logged) != std::string::npos) return true;
      return false;
    };
    // Once the program's own trial refused the file.
    const auto Refused = [this] {
      std::ifstream in(m_folder / "plugin-checks");
      for (std::string line; std::getline(in, line);)
        if (line.rfind("F\t0\t", 0) == 0 && line.find("RVTestThrowsAtLoad.rvplugin\tit threw ") != std::string::npos)
          return true;
      return false;
    };
    const auto end = std::chrono::steady_clock::now() + kStartBound;
    const auto Reached = [&] { return c.logged ? Logged() : Refused(); };
    while (!Reached() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Reached()) << "the plug-in never got that far";
    const QuitTime quit = TimeQuit(pid, 2, kQuit);
    EXPECT_EQ(quit.status, 0) << "the quit took " << quit.seconds << " s, of which the program waited "
                              << quit.waitedForACore << " s for a core";
  }
}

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

// Plug-in files that pass their trial (the program as its own helper) and
// then throw, crash or hang as the program itself loads them, sorted first,
// with 2,000 stored servers of another plug-in and one of theirs; the fault
// comes at a start that finds the file's pass kept. The start
// with the fault costs that start alone: a throw starts the program again
// without the file, at once, and a hang past its bound; a crash ends it. The next start
// refuses the file with its reason (kept beside the verdicts), keeps its
// server, loads every other server and quits in order. The crash is named
// on standard error as it happens.
TEST_F(Startup, AFileThatFailsOnlyInTheProgramCostsOneStartNeverTwo) {
  enum class Fault { kThrow, kCrash, kHang };
  struct Case {
    const char* what;
    const char* file;
    const char* guid;  // tests/fixtures/plugins/data/inprogram_*.txt
    Fault fault;
    const char* why;   // the kept refusal's reason begins so
  };
  const Case cases[] = {
      {"throws", "RVTestAThrowInProgram.rvplugin", "5a1d0c2e-0000-4000-8000-000000000050", Fault::kThrow,
       "it threw std::runtime_error (\"it runs in the program\") while loading"},
      {"crashes", "RVTestACrashInProgram.rvplugin", "5a1d0c2e-0000-4000-8000-000000000051", Fault::kCrash,
       "it crashed while loading (SIGSEGV)"},
      {"hangs", "RVTestAHangInProgram.rvplugin", "5a1d0c2e-0000-4000-8000-000000000052", Fault::kHang,
       "it hung while loading"},
  };
  constexpr const char* kValidGuid = "5a1d0c2e-0000-4000-8000-00000000000a";  // data/valid.txt
  constexpr int kServers = 2000;
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  ASSERT_NO_FATAL_FAILURE(StoreServers(kServers, kValidGuid));
  win::RegCloseStore();
  const auto socket = m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.sock";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string own = StoreServer(c.guid, 1, 1);
    win::RegCloseStore();
    std::filesystem::remove(m_folder / "plugin-checks");
    std::filesystem::remove(m_folder / "plugin-loads");
    TempDir folder("rvinprogram");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kOwn));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const std::vector<std::string> launcher = {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"};
    // Every stored server of the other plug-in was added: the start is through.
    const auto AllAdded = [&log] {
      std::ifstream in(log);
      int count = 0;
      for (std::string line; std::getline(in, line);)
        count += line.rfind("RVTestValid.rvplugin: add ", 0) == 0 ? 1 : 0;
      return count >= kServers;
    };
    const auto Kept = [this, &c] { return RefusalKept(m_folder / "plugin-checks", c.file, c.why); };

    // A start that tries the file (it passes) and loads it, its fault not
    // yet armed: the start after it loads the file at once, its pass kept,
    // while the saved servers' settings are being read.
    unsetenv("RVTEST_FAIL_IN_PROGRAM");
    pid_t pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    {
      Reaped tried{pid};
      ASSERT_TRUE(WaitFor(AllAdded, kStartBound)) << ReadAll(errors);
      kill(pid, SIGTERM);
      ASSERT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0);
    }
    std::filesystem::remove(log);
    setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
    struct Disarm {
      ~Disarm() { unsetenv("RVTEST_FAIL_IN_PROGRAM"); }
    } disarm;
    pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    Reaped first{pid};
    if (c.fault != Fault::kCrash) {
      // The same process, started again without the file.
      ASSERT_TRUE(WaitFor(AllAdded, kStartBound)) << "the start after the fault did not go on\n" << ReadAll(errors);
      EXPECT_TRUE(Kept()) << ReadAll(m_folder / "plugin-checks");
      EXPECT_NE(ReadAll(errors).find("starts again without it"), std::string::npos) << ReadAll(errors);
      EXPECT_EQ(EndsWithin((kill(pid, SIGTERM), pid), std::chrono::seconds(60)), 0);
    } else {
      EXPECT_EQ(EndsWithin(pid, kStartBound), kCrashEnd);
      EXPECT_NE(ReadAll(errors).find(std::string(c.file) + " crashed while loading (SIGSEGV)"), std::string::npos)
          << ReadAll(errors);
      std::filesystem::remove(socket);  // what the crash left
    }
    if (c.fault == Fault::kCrash) {
      std::filesystem::remove(log);
      pid = StartFromFolder(folder.Path(), log, launcher);
      ASSERT_GT(pid, 0);
      Reaped next{pid};
      EXPECT_TRUE(WaitFor(AllAdded, kStartBound)) << "the next start did not go on\n" << ReadAll(errors);
      EXPECT_TRUE(Kept()) << ReadAll(m_folder / "plugin-checks");
      kill(pid, SIGTERM);
      EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0);
    }
    win::RegCloseStore();
    EXPECT_TRUE(ServerStored(own)) << "the refused file's server was not kept";
    // Every start after it refuses the file without loading it again.
    std::filesystem::remove(log);
    const std::size_t before = ReadAll(errors).size();
    pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    Reaped last{pid};
    EXPECT_TRUE(WaitFor(AllAdded, kStartBound)) << ReadAll(errors);
    kill(pid, SIGTERM);
    EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0);
    const std::string said = ReadAll(errors).substr(before);
    EXPECT_EQ(said.find(kDeadlineTaken), std::string::npos) << said;
    EXPECT_EQ(said.find("starts again"), std::string::npos) << said;
  }
}

// The very first start, before any settings folder exists, with a plug-in
// file that passes its trial and then crashes or throws as the program loads
// it: the load is marked all the same (the folder is made for it), so the
// crash costs that start alone, and the throw starts the program again
// without the file, also where a folder stands in the marks' place (kept
// aside, and new marks made) or the marks cannot be kept (the folder's place
// aside taken too: the user is told). The start after each refuses the file
// and goes on.
TEST_F(Startup, AFileThatFailsInTheProgramAtTheVeryFirstStartCostsThatStartAlone) {
  const struct {
    const char* what;
    const char* file;
    bool crashes;
    bool marksAFolder;
    bool asideTaken;
  } cases[] = {
      {"crashes", "RVTestACrashInProgram.rvplugin", true, false, false},
      {"throws", "RVTestAThrowInProgram.rvplugin", false, false, false},
      {"throws, a folder in the marks' place", "RVTestAThrowInProgram.rvplugin", false, true, false},
      {"throws, marks that cannot be kept", "RVTestAThrowInProgram.rvplugin", false, true, true},
  };
  setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
  struct Disarm {
    ~Disarm() {
      unsetenv("RVTEST_FAIL_IN_PROGRAM");
      win::RegCloseStore();
    }
  } disarm;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir settings("rvfirststart");
    const std::filesystem::path store = settings / "new" / "ravensight";
    setenv("RAVENSIGHT_REGISTRY", (store / "registry.db").c_str(), 1);
    if (c.marksAFolder) std::filesystem::create_directories(store / "plugin-loads");
    if (c.asideTaken) std::filesystem::create_directories(store / "plugin-loads.not-ours");
    TempDir folder("rvfirstinprogram");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kOwn));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const std::vector<std::string> launcher = {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"};
    const auto Kept = [&store, &c] {
      std::ifstream in(store / "plugin-checks");
      for (std::string line; std::getline(in, line);)
        if (line.rfind("P\t", 0) == 0 && line.find(c.file) != std::string::npos) return true;
      return false;
    };
    pid_t pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    {
      Reaped first{pid};
      if (c.crashes) {
        EXPECT_EQ(EndsWithin(pid, kStartBound), kCrashEnd);
        std::filesystem::remove(m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.sock");
      } else {
        // The same process, started again without the file.
        EXPECT_TRUE(WaitFor([&] { return ReadAll(errors).find("starts again without it") != std::string::npos ||
                                         HasEnded(pid); },
                            kStartBound));
        EXPECT_NE(ReadAll(errors).find("starts again without it"), std::string::npos) << ReadAll(errors);
        EXPECT_EQ(ReadAll(errors).find("loads cannot be marked") != std::string::npos, c.asideTaken) << ReadAll(errors);
        EXPECT_EQ(ReadAll(errors).find("(a folder); it was kept as") != std::string::npos,
                  c.marksAFolder && !c.asideTaken)
            << ReadAll(errors);
        EXPECT_TRUE(WaitFor([&] { return Kept() || HasEnded(pid); }, kStartBound));
        EXPECT_EQ(EndsWithin((kill(pid, SIGTERM), pid), std::chrono::seconds(60)), 0) << ReadAll(errors);
      }
    }
    // The next start refuses the file and goes on to the other's server.
    StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 1, 1);  // data/valid.txt
    win::RegCloseStore();
    const auto Added = [&log] { return ReadAll(log).find("RVTestValid.rvplugin: add ") != std::string::npos; };
    std::filesystem::remove(log);
    pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    Reaped next{pid};
    EXPECT_TRUE(WaitFor([&] { return Added() || HasEnded(pid); }, kStartBound));
    EXPECT_TRUE(Added()) << ReadAll(errors);
    EXPECT_TRUE(Kept()) << ReadAll(store / "plugin-checks") << ReadAll(errors);
    EXPECT_EQ(EndsWithin((kill(pid, SIGTERM), pid), std::chrono::seconds(60)), 0) << ReadAll(errors);
    win::RegCloseStore();
  }
}

// A first instance only busy past a later start's wait (still starting, say)
// answers late: the later start's message goes with that answer, and it ends
// as if answered in time.
TEST_F(Startup, ASecondStartsMessageGoesWhenABusyFirstInstanceAnswersLate) {
  {
    CountingFirstInstance first(L"StartupLateAnswerWindow");
    ASSERT_TRUE(first.Ready());
    const int before = g_signals;
    const std::filesystem::path errors = m_folder / "second.log";
    // Busy: this thread handles no message until the later start has said
    // that it gets no answer.
    const pid_t second = StartProgram({"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"});
    ASSERT_GT(second, 0);
    Reaped reaped{second};
    EXPECT_TRUE(WaitFor([&errors] { return ReadAll(errors).find("does not answer") != std::string::npos; },
                        std::chrono::seconds(120)))
        << ReadAll(errors);
    int status = -1;
    EXPECT_TRUE(win::PumpMessagesUntil([&] { return waitpid(second, &status, WNOHANG) == second; },
                                       std::chrono::seconds(60)))
        << "the later start's message stayed after the answer";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(g_signals, before + 1);
  }
}

// A quit held by a plug-in whose removal of each server takes 10 ms, with 500
// servers (5 s of removals): the quit's deadline ends the process, in order
// (status 0) within 3 s of the program's own time, and what the quit saves
// before the removals is saved.
TEST_F(Startup, AQuitHeldByPluginCodeEndsAtItsDeadline) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  constexpr const char* kSlowGuid = "5a1d0c2e-0000-4000-8000-000000000053";  // data/slowremove.txt
  ASSERT_NO_FATAL_FAILURE(StoreServers(500, kSlowGuid));
  win::RegCloseStore();
  ASSERT_NO_FATAL_FAILURE(StorePlace());
  TempDir folder("rvslowremove");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {"RVTestSlowRemove.rvplugin"}, Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  pid_t pid = StartFromFolder(folder.Path(), log, {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"});
  ASSERT_GT(pid, 0);
  Reaped ended{pid};
  ASSERT_TRUE(WaitFor(
      [&log] {
        std::ifstream in(log);
        int count = 0;
        for (std::string line; std::getline(in, line);) count += line.find(": add ") != std::string::npos ? 1 : 0;
        return count >= 500;
      },
      kStartBound));
  const QuitTime quit = TimeQuit(pid);
  EXPECT_EQ(quit.status, 0) << "the quit took " << quit.seconds << " s, of which the program waited "
                            << quit.waitedForACore << " s for a core";
  EXPECT_NE(ReadAll(errors).find(kDeadlineTaken), std::string::npos) << ReadAll(errors);
  ExpectPlaceKept();
}

// A good file whose load a kill from outside cut short (the start held
// there by the file, which says so, until the test kills it) is loaded at
// the next start; the same file left so at two starts in a row is refused
// ("Ravensight ended while loading it, at each of its last two tries", kept beside the
// verdicts), its server kept, and the start goes on.
TEST_F(Startup, AGoodFileWhoseLoadAKillCutShortIsLoadedAgainAndRefusedOnlyWhenLeftTwiceInARow) {
  constexpr const char* kFile = "RVTestAHoldInProgram.rvplugin";
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string own = StoreServer("5a1d0c2e-0000-4000-8000-000000000063", 1, 1);  // data/inprogram_hold.txt
  const std::string other = StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  win::RegCloseStore();
  std::filesystem::remove(m_folder / "plugin-checks");
  std::filesystem::remove(m_folder / "plugin-loads");
  TempDir folder("rvkilledload");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + kFile, "RVTestValid.rvplugin"},
                                Helper::kOwn));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log", reached = folder / "reached";
  const std::vector<std::string> launcher = {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"};
  const auto Added = [&log](const std::string& file, const std::string& server) {
    return AddedStored(log, file, server);
  };
  // A start held in the file's load, killed there.
  const auto KilledInItsLoad = [&] {
    std::filesystem::remove(reached);
    setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
    setenv("RVTEST_LOAD_REACHED", reached.c_str(), 1);
    const pid_t pid = StartFromFolder(folder.Path(), log, launcher);
    unsetenv("RVTEST_FAIL_IN_PROGRAM");
    unsetenv("RVTEST_LOAD_REACHED");
    Reaped reaped{pid};
    const bool held = pid > 0 && WaitFor([&] { return std::filesystem::exists(reached); }, kStartBound);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::filesystem::remove(m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.sock");
    return held;
  };
  const auto Kept = [this] {
    return RefusalKept(m_folder / "plugin-checks", kFile, "Ravensight ended while loading it, at each of its last two tries");
  };
  // A start that gets through, and what it loaded.
  const auto StartsThrough = [&](bool& heldFileAdded) {
    std::filesystem::remove(log);
    const pid_t pid = StartFromFolder(folder.Path(), log, launcher);
    Reaped reaped{pid};
    // Through: the other file's server added, and this file's too unless refused.
    const bool through = pid > 0 && WaitFor([&] { return Added("RVTestValid.rvplugin", other) &&
                                                         (Added(kFile, own) || Kept()); },
                                            kStartBound);
    heldFileAdded = Added(kFile, own);
    kill(pid, SIGTERM);
    return through && EndsWithin(pid, std::chrono::seconds(60)) == 0;
  };

  bool loaded = false;
  ASSERT_TRUE(KilledInItsLoad()) << ReadAll(errors);
  EXPECT_TRUE(StartsThrough(loaded)) << ReadAll(errors);
  EXPECT_TRUE(loaded) << "a good file was refused for a kill from outside\n" << ReadAll(m_folder / "plugin-checks");
  EXPECT_FALSE(Kept());

  ASSERT_TRUE(KilledInItsLoad()) << ReadAll(errors);
  ASSERT_TRUE(KilledInItsLoad()) << ReadAll(errors);
  EXPECT_TRUE(StartsThrough(loaded)) << ReadAll(errors);
  EXPECT_FALSE(loaded);
  EXPECT_TRUE(Kept()) << ReadAll(m_folder / "plugin-checks");
  win::RegCloseStore();
  EXPECT_TRUE(ServerStored(own)) << "the refused file's server was not kept";
}

// Files that passed their trial (a helper that passes every file) and then
// crash in adding a server, in its ping, at its release (the quit) or in a
// thread of their own, or hang in adding one: the start with the fault ends
// by the fault and names the file and where, or, past a hang's bound, starts
// itself again without the file; the next start refuses the file with that
// reason, kept beside the verdicts, keeps its server and goes on.
TEST_F(Startup, ACrashOrAHangInAFilesCodeAfterItsLoadCostsOneStart) {
  enum class When { kAtStart, kAtQuit, kHang };
  const struct {
    const char* file;
    const char* guid;
    When when;
    const char* why;
  } cases[] = {
      {"RVTestAddFault.rvplugin", "5a1d0c2e-0000-4000-8000-000000000060", When::kAtStart,
       "it crashed in AddServer (SIGSEGV)"},
      {"RVTestPingFault.rvplugin", "5a1d0c2e-0000-4000-8000-000000000021", When::kAtStart,
       "it crashed in its ping (SIGSEGV)"},
      {"RVTestReleaseFault.rvplugin", "5a1d0c2e-0000-4000-8000-000000000061", When::kAtQuit,
       "it crashed at a server's release (SIGSEGV)"},
      {"RVTestAddHang.rvplugin", "5a1d0c2e-0000-4000-8000-000000000062", When::kHang, "it hung in AddServer"},
      {"RVTestThreadFault.rvplugin", "5a1d0c2e-0000-4000-8000-000000000065", When::kAtStart,
       "it crashed in a thread of its own (SIGSEGV)"},
  };
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  win::RegCloseStore();
  const auto socket = m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.sock";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string own = StoreServer(c.guid, 1, 1);
    win::RegCloseStore();
    std::filesystem::remove(m_folder / "plugin-checks");
    std::filesystem::remove(m_folder / "plugin-loads");
    TempDir folder("rvcodefault");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kPassing));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const std::vector<std::string> launcher = {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"};
    const auto Added = [&log](const std::string& file) {
      return ReadAll(log).find(file + ": add ") != std::string::npos;
    };
    const auto Kept = [this, &c] { return RefusalKept(m_folder / "plugin-checks", c.file, c.why); };

    pid_t pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    {
      Reaped first{pid};
      if (c.when == When::kAtStart) {
        EXPECT_EQ(EndsWithin(pid, kStartBound), kCrashEnd);
      } else if (c.when == When::kAtQuit) {
        ASSERT_TRUE(WaitFor([&] { return Added(c.file) && Added("RVTestValid.rvplugin"); }, kStartBound))
            << ReadAll(errors);
        kill(pid, SIGTERM);
        EXPECT_EQ(EndsWithin(pid, kStartBound), kCrashEnd);
      } else {
        // Past its bound: started again without the file, in the same
        // process, whose check keeps the refusal.
        EXPECT_TRUE(WaitFor([&] { return ReadAll(errors).find("starts again without it") != std::string::npos; },
                            kStartBound))
            << ReadAll(errors);
        EXPECT_TRUE(WaitFor(Kept, kStartBound)) << ReadAll(m_folder / "plugin-checks") << ReadAll(errors);
        const QuitTime quit = TimeQuit(pid);
        EXPECT_EQ(quit.status, 0) << "the quit took " << quit.seconds << " s, of which the program waited "
                                  << quit.waitedForACore << " s for a core";
      }
      std::filesystem::remove(socket);
    }
    if (c.when != When::kHang) {
      EXPECT_NE(ReadAll(errors).find(std::string(c.file) + " crashed " + std::string(c.why).substr(11)),
                std::string::npos)
          << ReadAll(errors);
    }

    std::filesystem::remove(log);
    pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    Reaped next{pid};
    const auto Ended = [pid] { return HasEnded(pid); };
    EXPECT_TRUE(WaitFor([&] { return Added("RVTestValid.rvplugin") || Ended(); }, kStartBound));
    EXPECT_FALSE(Ended()) << "the next start ended too\n" << ReadAll(errors);
    EXPECT_FALSE(Added(c.file));
    EXPECT_TRUE(Kept()) << ReadAll(m_folder / "plugin-checks") << ReadAll(m_folder / "plugin-loads");
    kill(pid, SIGTERM);
    EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
    win::RegCloseStore();
    EXPECT_TRUE(ServerStored(own)) << "the refused file's server was not kept";
  }
}

// A fault signal sent from outside while a plug-in's code runs (its
// AddServer, which hangs) is no evidence against the file: the start ends
// as the signal would, and nothing blames the file.
TEST_F(Startup, AFaultSignalSentFromOutsideBlamesNoFile) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  StoreServer("5a1d0c2e-0000-4000-8000-000000000062", 1, 1);  // RVTestAddHang's
  win::RegCloseStore();
  TempDir folder("rvoutsidefault");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {"crashing/RVTestAddHang.rvplugin"}, Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  const std::vector<std::string> launcher = {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"};
  const pid_t pid = StartFromFolder(folder.Path(), log, launcher);
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  ASSERT_TRUE(WaitFor([&] { return ReadAll(log).find("RVTestAddHang.rvplugin: add ") != std::string::npos; },
                      kStartBound))
      << ReadAll(errors);
  kill(pid, SIGSEGV);
  EXPECT_EQ(EndsWithin(pid, kStartBound), kCrashEnd);
  EXPECT_EQ(ReadAll(errors).find(" crashed "), std::string::npos) << ReadAll(errors);
  EXPECT_EQ(ReadAll(m_folder / "plugin-loads").find("\nR\t"), std::string::npos)
      << ReadAll(m_folder / "plugin-loads");
}

// Files that pass their trial and then, as a server is added, start a
// thread of their own that ends the process in the C library, with
// abort(), with an exception nobody catches or with a stack overflow: the
// start ends, names the file and "a thread of its own" on standard error,
// and the next start refuses the file with that reason, keeps its server
// and adds the other plug-in's.
TEST_F(Startup, ACrashInAThreadAFileStartedCostsOneStartWhateverEndsIt) {
  // abort() ends the process by its signal, also under the sanitizers.
  constexpr int kAbortEnd = -2;
  const struct {
    const char* file;
    const char* guid;  // tests/fixtures/plugins/data/thread*.txt
    int end;
    const char* why;
  } cases[] = {
      {"RVTestThreadLibcFault.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000a0", kCrashEnd,
       "it crashed in a thread of its own (SIGSEGV)"},
      {"RVTestThreadAbort.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000a1", kAbortEnd,
       "it crashed in a thread of its own (SIGABRT)"},
      {"RVTestThreadThrow.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000a2", kAbortEnd,
       "it crashed in a thread of its own (SIGABRT)"},
      {"RVTestThreadOverflow.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000a3", kCrashEnd,
       "it crashed in a thread of its own (SIGSEGV)"},
  };
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  win::RegCloseStore();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string own = StoreServer(c.guid, 1, 1);
    win::RegCloseStore();
    std::filesystem::remove(m_folder / "plugin-checks");
    std::filesystem::remove(m_folder / "plugin-loads");
    TempDir folder("rvthreadfault");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kPassing));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const std::vector<std::string> launcher = {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"};
    const auto Added = [&log](const std::string& file) {
      return ReadAll(log).find(file + ": add ") != std::string::npos;
    };

    pid_t pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    {
      Reaped first{pid};
      EXPECT_EQ(EndsWithin(pid, kStartBound), c.end) << ReadAll(errors);
      std::filesystem::remove(m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.sock");
    }
    EXPECT_NE(ReadAll(errors).find(std::string(c.file) + " crashed " + std::string(c.why).substr(11)),
              std::string::npos)
        << ReadAll(errors);

    std::filesystem::remove(log);
    pid = StartFromFolder(folder.Path(), log, launcher);
    ASSERT_GT(pid, 0);
    Reaped next{pid};
    const auto Ended = [pid] {
      siginfo_t info{};
      return waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
    };
    EXPECT_TRUE(WaitFor([&] { return Added("RVTestValid.rvplugin") || Ended(); }, kStartBound));
    EXPECT_FALSE(Ended()) << "the next start ended too\n" << ReadAll(errors);
    EXPECT_FALSE(Added(c.file));
    EXPECT_TRUE(RefusalKept(m_folder / "plugin-checks", c.file, c.why))
        << ReadAll(m_folder / "plugin-checks") << ReadAll(m_folder / "plugin-loads");
    kill(pid, SIGTERM);
    EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
    win::RegCloseStore();
    EXPECT_TRUE(ServerStored(own)) << "the refused file's server was not kept";
  }
}

// A file whose pings all fault at the same moment, on the workers of its 8
// servers: every such start leaves the one record of the crash in the marks
// and the one line on standard error, however the threads' faults fall.
TEST_F(Startup, PingsThatFaultAtOnceLeaveTheOneRecordAndLineAtEveryStart) {
  constexpr char kFile[] = "RVTestPingFaultsAtOnce.rvplugin";
  constexpr char kWhy[] = "it crashed in its ping (SIGSEGV)";
  constexpr int kStarts = 5;
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  for (int port = 1; port <= 8; ++port)  // data/pingfaultsatonce.txt's count
    StoreServer("5a1d0c2e-0000-4000-8000-0000000000a4", port, 1);
  win::RegCloseStore();
  TempDir folder("rvfaultsatonce");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + kFile}, Helper::kPassing));
  const auto Count = [](const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
  };
  for (int start = 1; start <= kStarts; ++start) {
    SCOPED_TRACE("start " + std::to_string(start));
    std::filesystem::remove(m_folder / "plugin-checks");
    std::filesystem::remove(m_folder / "plugin-loads");
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    std::filesystem::remove(errors);
    const pid_t pid = StartFromFolder(folder.Path(), log, {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"});
    ASSERT_GT(pid, 0);
    Reaped reaped{pid};
    EXPECT_EQ(EndsWithin(pid, kStartBound), kCrashEnd) << ReadAll(errors);
    std::filesystem::remove(m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.sock");
    const std::string marks = ReadAll(m_folder / "plugin-loads");
    EXPECT_EQ(Count(marks, "\nR\t"), 1) << marks;
    EXPECT_EQ(Count(marks, kWhy), 1) << marks;
    EXPECT_EQ(Count(ReadAll(errors), std::string(kFile) + " crashed in its ping (SIGSEGV)"), 1) << ReadAll(errors);
  }
}

// Two files that pass their trial and throw from a static constructor as
// the program loads them, each touching itself for a while after its throw
// (changed before the new start looks at it): the program starts again once
// for each, never loads either again, and goes on to the other plug-in's
// server.
TEST_F(Startup, EachFileThatThrowsWithTheLoaderLockedCostsOneRestartAlsoWhenItChanges) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string other = StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  win::RegCloseStore();
  std::filesystem::remove(m_folder / "plugin-checks");
  std::filesystem::remove(m_folder / "plugin-loads");
  TempDir folder("rvthrowstwice");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(),
                                {"crashing/RVTestAThrowInProgram.rvplugin", "crashing/RVTestAThrowTooInProgram.rvplugin",
                                 "RVTestValid.rvplugin"},
                                Helper::kOwn));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
  setenv("RVTEST_TOUCH_SELF", "1", 1);
  const pid_t pid = StartFromFolder(folder.Path(), log, {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"});
  unsetenv("RVTEST_FAIL_IN_PROGRAM");
  unsetenv("RVTEST_TOUCH_SELF");
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  EXPECT_TRUE(WaitFor([&log, &other] { return AddedStored(log, "RVTestValid.rvplugin", other); }, kStartBound))
      << ReadAll(errors);
  const std::string said = ReadAll(errors);
  const auto Count = [&said](const std::string& text) {
    int count = 0;
    for (std::size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++count;
    return count;
  };
  EXPECT_EQ(Count("starts again without it"), 2) << said;
  EXPECT_EQ(Count("RVTestAThrowInProgram.rvplugin threw while loading"), 1) << said;
  EXPECT_EQ(Count("RVTestAThrowTooInProgram.rvplugin threw while loading"), 1) << said;
  kill(pid, SIGTERM);
  EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << said;
}

// Files that pass their trial (a helper that passes every file) and never
// return from one of the calls a start makes into them: its load, its
// answer to what it can do, its teardown and its detach (each start loads
// every file to read its details and unloads it), or adding its server. No
// one ends the program: past the hang's bound it keeps the refusal and
// starts itself again without the file, in the same process, which goes on
// to the other plug-in's server; the file's server is kept.
TEST_F(Startup, AHangInEachCallAStartMakesIntoAFileCostsItsBoundNotAStart) {
  const struct {
    const char* file;
    const char* guid;
    const char* why;
  } cases[] = {
      {"RVTestAHangInProgram.rvplugin", "5a1d0c2e-0000-4000-8000-000000000052", "it hung while loading"},
      {"RVTestCapHang.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000b0", "it hung in its answer to what it can do"},
      {"RVTestTeardownHang.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000b1", "it hung in its teardown"},
      {"RVTestDetachHang.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000b2", "it hung in its teardown"},
      {"RVTestAddHang.rvplugin", "5a1d0c2e-0000-4000-8000-000000000062", "it hung in AddServer"},
  };
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string other = StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  win::RegCloseStore();
  setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
  struct Disarm {
    ~Disarm() { unsetenv("RVTEST_FAIL_IN_PROGRAM"); }
  } disarm;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string own = StoreServer(c.guid, 1, 1);
    win::RegCloseStore();
    std::filesystem::remove(m_folder / "plugin-checks");
    std::filesystem::remove(m_folder / "plugin-loads");
    TempDir folder("rvstarthang");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kPassing));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const pid_t pid = StartFromFolder(folder.Path(), log, {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"});
    ASSERT_GT(pid, 0);
    Reaped reaped{pid};
    const auto Ended = [pid] { return HasEnded(pid); };
    const std::string said = std::string(c.file) + " did not return within 10 s (" + c.why +
                             "); Ravensight starts again without it.";
    EXPECT_TRUE(WaitFor([&] { return ReadAll(errors).find(said) != std::string::npos || Ended(); }, kStartBound))
        << ReadAll(errors) << ReadAll(log);
    // Once it started again: the other file's server added after the last
    // word of the hung file, by the start made again (before the hang it may
    // have been added too).
    const auto AddedAfterTheHang = [&] {
      const std::string text = ReadAll(log);
      const std::size_t last = text.rfind(std::string(c.file) + ": ");
      const std::string after = last == std::string::npos ? text : text.substr(last);
      return after.find("\nRVTestValid.rvplugin: add ") != std::string::npos &&
             after.find(other) != std::string::npos;
    };
    EXPECT_TRUE(WaitFor([&] { return AddedAfterTheHang() || Ended(); }, kStartBound)) << ReadAll(errors);
    EXPECT_FALSE(Ended()) << ReadAll(errors);
    EXPECT_TRUE(WaitFor([&] { return RefusalKept(m_folder / "plugin-checks", c.file, c.why); }, kStartBound))
        << ReadAll(m_folder / "plugin-checks") << ReadAll(m_folder / "plugin-loads");
    kill(pid, SIGTERM);
    EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
    win::RegCloseStore();
    EXPECT_TRUE(ServerStored(own)) << "the refused file's server was not kept";
  }
}

// A start already made again 8 times in a row (as its environment says)
// whose file hangs: the chain ends there, said on standard error, and the
// program is started once more only to show that in a window (it stays
// until the window is closed, the instance free meanwhile).
TEST_F(Startup, TheRestartsEndAtTheirBoundInAWindow) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  TempDir folder("rvchainend");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {"crashing/RVTestCapHang.rvplugin", "RVTestValid.rvplugin"},
                                Helper::kPassing));
  std::string earlier;
  for (int i = 0; i < 8; ++i) earlier += (folder / ("gone" + std::to_string(i) + ".rvplugin")).string() + "\tit hung\n";
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  setenv("RAVENSIGHT_RESTARTED_FOR", earlier.c_str(), 1);
  const pid_t pid = StartFromFolder(folder.Path(), log, {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"});
  unsetenv("RAVENSIGHT_RESTARTED_FOR");
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  const auto Ended = [pid] { return HasEnded(pid); };
  EXPECT_TRUE(WaitFor([&] { return ReadAll(errors).find("it ends now") != std::string::npos || Ended(); },
                      kStartBound));
  EXPECT_NE(ReadAll(errors).find("RVTestCapHang.rvplugin did not return within 10 s (it hung in its answer to what "
                                 "it can do), after Ravensight was started again 8 times in a row"),
            std::string::npos)
      << ReadAll(errors);
  // The window's start holds no instance: another start may be made.
  const std::string lock = (m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.lock").string();
  EXPECT_TRUE(WaitFor(
      [&] {
        const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
        const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (fd >= 0) close(fd);
        return free || Ended();
      },
      kStartBound));
  EXPECT_FALSE(Ended()) << "no window shows why\n" << ReadAll(errors);
  EXPECT_EQ(ReadAll(log).find("RVTestValid.rvplugin: "), std::string::npos) << "the window's start loaded plugins";
}

// A second start while the first is held in a file's load, then starts
// itself again without it: the instance's lock is never free meanwhile
// (watched from here all along), the second start never becomes a first
// instance of its own, and it is told what the first waits for or that it
// starts again, naming the file, until the first's window answers; then it
// ends as if answered in time.
TEST_F(Startup, ASecondStartDuringTheRestartIsToldAndNeverTakesTheInstance) {
  constexpr const char* kFile = "RVTestAHoldInProgram.rvplugin";
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string other = StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  StoreServer("5a1d0c2e-0000-4000-8000-000000000063", 1, 1);                            // data/inprogram_hold.txt
  win::RegCloseStore();
  std::filesystem::remove(m_folder / "plugin-checks");
  std::filesystem::remove(m_folder / "plugin-loads");
  TempDir folder("rvsecondduringchain");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + kFile, "RVTestValid.rvplugin"},
                                Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log",
                              second = folder / "second.log", reached = folder / "reached";
  setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
  setenv("RVTEST_LOAD_REACHED", reached.c_str(), 1);
  const pid_t pid = StartFromFolder(folder.Path(), log, {"sh", "-c", "exec \"$0\" 2>>'" + errors.string() + "'"});
  unsetenv("RVTEST_FAIL_IN_PROGRAM");
  unsetenv("RVTEST_LOAD_REACHED");
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(reached); }, kStartBound)) << ReadAll(errors);

  // From now until the test ends, the lock is tried every millisecond.
  std::atomic<bool> stop{false};
  std::atomic<int> free{0};
  std::thread probe([&] {
    const std::string lock = (m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.lock").string();
    while (!stop) {
      const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
      if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) ++free;
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  struct Join {
    std::atomic<bool>& stop;
    std::thread& thread;
    ~Join() {
      stop = true;
      thread.join();
    }
  } join{stop, probe};

  const pid_t later = StartProgram({"sh", "-c", "exec \"$0\" 2>>'" + second.string() + "'"},
                                   (folder.Path() / "ravensight").string());
  ASSERT_GT(later, 0);
  Reaped laterReaped{later};
  EXPECT_EQ(EndsWithin(later, kStartBound), 0) << ReadAll(second);
  EXPECT_TRUE(WaitFor([&] { return AddedStored(log, "RVTestValid.rvplugin", other); }, kStartBound))
      << ReadAll(errors);
  EXPECT_NE(ReadAll(errors).find("starts again without it"), std::string::npos) << ReadAll(errors);
  EXPECT_EQ(free, 0) << "the instance's lock was free during the restart";
  const std::string said = ReadAll(second);
  // Answered in time, or told what the first waited for, by name.
  if (said.find("already running") != std::string::npos) {
    EXPECT_NE(said.find(std::string("/") + kFile), std::string::npos) << said;
    EXPECT_EQ(said.find("it may be busy"), std::string::npos) << said;
  }
  EXPECT_EQ(said.find("starts again"), std::string::npos) << said;
  kill(pid, SIGTERM);
  EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
}

}  // namespace

// A user who quits waits for no server: the queries in flight (every family
// here silent, with a time-out of ten minutes) give up, and the program ends
// at once, having saved what it saves.
TEST_F(Startup, QuitsAtOnceWhileEveryQueryWaitsForASilentServer) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());

  ScriptedUdpPeer gameSpy1(ScriptedUdpPeer::Silent()), gameSpy2(ScriptedUdpPeer::Silent()),
      quake3(ScriptedUdpPeer::Silent()), source(ScriptedUdpPeer::Silent()), netQuake(ScriptedUdpPeer::Silent()),
      tribes(ScriptedUdpPeer::Silent()), tribes2(ScriptedUdpPeer::Silent());
  ScriptedTcpPeer pop3([](const std::string&) { return std::vector<std::string>{}; });
  const struct {
    const char* plugin;
    ScriptedUdpPeer* peer;
  } games[] = {
      {"fbdcfb7f-fea4-4f78-873b-90e48d9f5b4a", &gameSpy1},  // Xenotime, GameSpy 1
      {"5695c408-b0e0-4950-8097-c0bf02897d7f", &gameSpy2},  // Ulexite, GameSpy 2
      {"cd0618d4-c496-43b5-889d-41bfa6f3df60", &quake3},    // Epidote, Quake-engine status
      {"DC9E0B65-5596-4bc8-97FF-07115104EEA2", &source},    // Agate, Source
      {"294EEAE2-FE0F-11d5-9615-0040333C2E7E", &netQuake},  // Quake, NetQuake
      {"C59A36FA-B9F7-4621-AAA0-C1AF42F51C18", &tribes},    // Tribes
      {"FD22E22B-C638-484f-98CA-F62BD207A314", &tribes2},   // Pyrite, Tribes 2
  };
  constexpr int kTenMinutes = 600;
  std::vector<std::string> handles;
  for (const auto& game : games) handles.push_back(StoreServer(game.plugin, game.peer->Port(), kTenMinutes));
  handles.push_back(StoreServer("B32E02E1-2F94-11d5-9614-0040333C2E7E", pop3.Port(), kTenMinutes));  // POP3
  ASSERT_NO_FATAL_FAILURE(StorePlace());

  pid_t pid = StartProgram();
  ASSERT_GT(pid, 0);
  // Every query is under way.
  for (const auto& game : games) EXPECT_TRUE(game.peer->WaitForRequests(1, kStartBound)) << game.plugin;
  const auto end = std::chrono::steady_clock::now() + kStartBound;
  while (pop3.Connections() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pop3.Connections(), 1);

  // Far below any time-out; the program needs well under a second when idle.
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(20)), 0);

  win::RegCloseStore();
  for (const std::string& handle : handles) EXPECT_TRUE(ServerStored(handle)) << handle;
  ExpectPlaceKept();
}

// Servers of every query family flooding their bad datagram as fast as they
// can: a termination request while they flood, and one after the floods,
// ends the program. (How fast, and how the window answers meanwhile, is the
// flood benchmark's: bench/run_flood.sh.)
TEST_F(Startup, QuitsDuringAndAfterAFloodOfEveryFamilysBadDatagram) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  for (const bool during : {true, false}) {
    SCOPED_TRACE(during ? "during the floods" : "after the floods");
    // The servers of the run before stay stored: their ports are closed now.
    std::vector<std::unique_ptr<UdpFlood>> floods;
    for (const FloodFamily& family : FloodFamilies()) {
      floods.push_back(std::make_unique<UdpFlood>(family.datagram, during ? std::chrono::seconds(600)
                                                                           : std::chrono::seconds(2)));
      StoreServer(family.guid, floods.back()->Port(), 1);
    }
    win::RegCloseStore();
    pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    const auto end = std::chrono::steady_clock::now() + kStartBound;
    const auto reached = [&floods, during] {
      for (const auto& flood : floods)
        if (during ? flood->Sent() == 0 : !flood->Over()) return false;
      return true;
    };
    while (!reached() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(reached()) << "not every server was flooding (or done with it) in time";
    // Long enough for a program that queued a report a datagram to fall far behind.
    if (during) std::this_thread::sleep_for(std::chrono::seconds(2));
    const QuitTime quit = TimeQuit(pid);
    EXPECT_EQ(quit.status, 0);
    // A quit takes at most 3 s of the program's own; a loaded machine (the
    // floods load it too) adds the time it kept the program from a core.
    EXPECT_LE(quit.OwnSeconds(), 3.0) << "the quit took " << quit.seconds << " s, of which the program waited "
                                       << quit.waitedForACore << " s for a core";
  }
}

// A server whose name lookup never answers holds its worker where quitting
// cannot wake it: the program still ends at once, with what it saves saved.
// The name server is a silent one on 127.0.0.1, in a network and mount
// namespace of the program's own (root only).
TEST_F(Startup, QuitsAtOnceWhileANameLookupNeverAnswers) {
  RV_REQUIRE_ROOT(geteuid() == 0 && std::system("command -v unshare ip mount python3 >/dev/null 2>&1") == 0
                      ? ""
                      : "needs root, unshare, ip, mount and python3 for a name server of the test's own");
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string handle =
      StoreServer("cd0618d4-c496-43b5-889d-41bfa6f3df60", 27960, 600, L"never-answered.example.org");  // Epidote
  ASSERT_NO_FATAL_FAILURE(StorePlace());

  const std::string resolv = (m_folder / "resolv.conf").string(), queries = (m_folder / "queries").string();
  std::ofstream(resolv) << "nameserver 127.0.0.1\noptions timeout:30 attempts:4\n";
  // Takes the queries and answers none; ends once the program is gone.
  const std::string server =
      "import os, socket, sys\n"
      "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
      "s.bind(('127.0.0.1', 53))\n"
      "s.settimeout(0.2)\n"
      "program = os.getppid()\n"
      "open(sys.argv[1] + '.ready', 'w').close()\n"
      "while os.getppid() == program:\n"
      "    try:\n"
      "        s.recvfrom(4096)\n"
      "        open(sys.argv[1], 'a').write('query\\n')\n"
      "    except socket.timeout:\n"
      "        pass\n";
  const std::string script =
      "ip link set lo up && mount --bind \"$1\" /etc/resolv.conf || exit 9\n"
      "python3 -c \"$2\" \"$3\" &\n"
      "while [ ! -e \"$3.ready\" ]; do sleep 0.05; done\n"
      "exec \"$4\"\n";
  pid_t pid = StartProgram({"unshare", "--mount", "--net", "sh", "-c", script, "sh", resolv, server, queries});
  ASSERT_GT(pid, 0);
  // The worker's lookup is under way.
  const auto end = std::chrono::steady_clock::now() + kStartBound;
  while (!std::filesystem::exists(queries) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(queries));

  // Far below the lookup's time-outs; quitting gives the worker 2 s.
  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid, std::chrono::seconds(20)), 0);
  win::RegCloseStore();
  EXPECT_TRUE(ServerStored(handle));
  ExpectPlaceKept();
}

// After a quit the store's file alone holds every change (its log folded
// in), so a copy of that one file is the user's settings; and a start and
// quit that change nothing commit nothing: the file keeps its bytes and its
// time (a commit would be folded into it at the quit), and no log is left.
TEST_F(Startup, AfterAQuitTheStoreFileAloneHoldsEveryChangeAndAnIdleRunWritesNothing) {
  pid_t first = StartProgram();  // the store made and brought to its layout
  ASSERT_GT(first, 0);
  // Once the check is over: a quit during it saves nothing.
  EXPECT_TRUE(WaitForStored(L"RegistryVersion", 2));
  win::RegCloseStore();
  ASSERT_EQ(Terminate(first), 0);
  // A few servers and their order, as a store in use holds them: without
  // an order, the first quit after a whole start-up stores the list's.
  std::wstring order;
  std::vector<std::string> handles;
  for (int port : {27960, 27961, 27962}) {
    handles.push_back(StoreServer("f8b1b6ad-3d64-44f0-83f6-7491a0f1b1ca", port, 2));
    order += (order.empty() ? L"" : L",") + std::wstring(handles.back().begin(), handles.back().end());
  }
  {
    QFRegTool reg;
    ASSERT_EQ(reg.OpenKey(), 0);
    ASSERT_EQ(reg.AddStr(L"ServerOrder", order), 0);
    // Hidden at the start, so that a second start's showing it (which is
    // stored) tells that the window was shown.
    ASSERT_EQ(reg.AddDword(L"ShowMainDialog", 0), 0);
    reg.CloseKey();
  }
  win::RegCloseStore();
  for (const std::string& handle : handles) ASSERT_TRUE(ServerStored(handle));
  win::RegCloseStore();
  // The plug-in files' verdicts are kept beside the store once every trial
  // load has ended; the first start was ended before they had.
  const std::filesystem::path verdicts = m_folder / "plugin-checks";
  std::filesystem::remove(verdicts);
  pid_t second = StartProgram();
  ASSERT_GT(second, 0);
  const auto trialsEnd = std::chrono::steady_clock::now() + kTrialsBound;
  while (!std::filesystem::exists(verdicts) && std::chrono::steady_clock::now() < trialsEnd)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(std::filesystem::exists(verdicts));
  // Shown: a window that never was has no place to store.
  EXPECT_EQ(RunProgram({}), 0);
  EXPECT_TRUE(WaitForStored(L"ShowMainDialog", 1));
  ASSERT_EQ(Terminate(second), 0);

  const std::filesystem::path store = m_folder / "registry.db";
  const auto logSize = [&store] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(store.string() + "-wal", ec);
    return ec ? 0 : size;
  };
  EXPECT_EQ(logSize(), 0u) << "the quit left its changes in the log";
  // The window's place, stored as the window closed: in a copy of the file alone.
  TempDir elsewhere{"rvcopy"};
  std::filesystem::copy_file(store, elsewhere / "registry.db");
  setenv("RAVENSIGHT_REGISTRY", (elsewhere / "registry.db").c_str(), 1);
  win::RegCloseStore();
  EXPECT_NE(Stored(L"MainWindowTop"), -1);
  win::RegCloseStore();
  setenv("RAVENSIGHT_REGISTRY", store.c_str(), 1);

  // The marks of the plug-in files' loads are written at every start, by
  // design; once it ended, none is left.
  const auto Contents = [this] {
    auto contents = FolderContents();
    contents.erase("plugin-loads");
    return contents;
  };
  const auto before = Contents();
  // Quit at once (during the start-up, which then stops) and a while later
  // (mostly after it): neither writes.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    if (run == 1) std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_EQ(Terminate(pid), 0);
    EXPECT_EQ(Contents(), before) << "a start and quit that changed nothing wrote the store:"
                                  << StoreChange(elsewhere / "registry.db", store);
    EXPECT_EQ(ReadAll(m_folder / "plugin-loads").find("\nL\t"), std::string::npos);
  }
}
