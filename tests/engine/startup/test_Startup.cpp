// The program itself, started twice over: a second instance tells the first
// and ends; the first comes forward, closes in order on a termination
// request and leaves its lock behind it free, also while queries wait for
// silent servers.
#include "StartupFixture.h"

namespace {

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
    const pid_t second = StartProgram(ErrorsTo(errors));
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

// A runtime folder that is not the user's alone keeps no instance: the start
// goes on and says so at once, naming the folder and the way out.
TEST_F(Startup, AStartWithoutAPrivateRuntimeFolderSaysItCannotMakeSureItRunsOnce) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::filesystem::path folder = m_folder / "ravensight", errors = m_folder / "stderr.log";
  std::filesystem::create_directories(folder);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  const pid_t pid = SpawnProgram(ErrorsTo(errors));
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  const std::string words = "Ravensight: Ravensight cannot make sure it runs only once: the folder " + folder.string() +
                            " is not a folder of yours alone (mode 0700)";
  EXPECT_TRUE(WaitFor([&] { return ReadAll(errors).find(words) != std::string::npos || HasEnded(pid); }, kStartBound))
      << ReadAll(errors);
  EXPECT_NE(ReadAll(errors).find("set XDG_RUNTIME_DIR to a folder of your own"), std::string::npos) << ReadAll(errors);
  EXPECT_FALSE(HasEnded(pid)) << "the start did not go on\n" << ReadAll(errors);
  kill(pid, SIGTERM);
  EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
  chmod(folder.c_str(), 0700);
  win::RegCloseStore();
}
