// Plug-in files that fail as the program itself starts with them: a throw,
// a crash or a hang at its load, in one of the start's calls or after, in
// its own threads, and what each start after it does; the marks a kill from
// outside leaves, and the restarts' one instance.
#include "StartupFixture.h"

namespace {

// The same fixture, a suite of this file's own.
class PluginFileStart : public Startup {};

// Plug-in files that pass their trial (the program as its own helper) and
// then throw, crash or hang as the program itself loads them, sorted first,
// with 2,000 stored servers of another plug-in and one of theirs; the fault
// comes at a start that finds the file's pass kept. The start
// with the fault costs that start alone: a throw starts the program again
// without the file, at once, and a hang past its bound; a crash ends it. The next start
// refuses the file with its reason (kept beside the verdicts), keeps its
// server, loads every other server and quits in order. The crash is named
// on standard error as it happens.
TEST_F(PluginFileStart, AFileThatFailsOnlyInTheProgramCostsOneStartNeverTwo) {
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
    ForgetPluginFiles();
    TempDir folder("rvinprogram");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kOwn));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const std::vector<std::string> launcher = ErrorsTo(errors);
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
TEST_F(PluginFileStart, AFileThatFailsInTheProgramAtTheVeryFirstStartCostsThatStartAlone) {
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
    const std::vector<std::string> launcher = ErrorsTo(errors);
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

// A quit held by a plug-in whose removal of each server takes 10 ms, with 500
// servers (5 s of removals): the quit's deadline ends the process, in order
// (status 0) within 3 s of the program's own time, and what the quit saves
// before the removals is saved.
TEST_F(PluginFileStart, AQuitHeldByPluginCodeEndsAtItsDeadline) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  constexpr const char* kSlowGuid = "5a1d0c2e-0000-4000-8000-000000000053";  // data/slowremove.txt
  ASSERT_NO_FATAL_FAILURE(StoreServers(500, kSlowGuid));
  win::RegCloseStore();
  ASSERT_NO_FATAL_FAILURE(StorePlace());
  TempDir folder("rvslowremove");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {"RVTestSlowRemove.rvplugin"}, Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  pid_t pid = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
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
TEST_F(PluginFileStart, AGoodFileWhoseLoadAKillCutShortIsLoadedAgainAndRefusedOnlyWhenLeftTwiceInARow) {
  constexpr const char* kFile = "RVTestAHoldInProgram.rvplugin";
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string own = StoreServer("5a1d0c2e-0000-4000-8000-000000000063", 1, 1);  // data/inprogram_hold.txt
  const std::string other = StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  win::RegCloseStore();
  ForgetPluginFiles();
  TempDir folder("rvkilledload");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + kFile, "RVTestValid.rvplugin"},
                                Helper::kOwn));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log", reached = folder / "reached";
  const std::vector<std::string> launcher = ErrorsTo(errors);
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
TEST_F(PluginFileStart, ACrashOrAHangInAFilesCodeAfterItsLoadCostsOneStart) {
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
    ForgetPluginFiles();
    TempDir folder("rvcodefault");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kPassing));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const std::vector<std::string> launcher = ErrorsTo(errors);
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
TEST_F(PluginFileStart, AFaultSignalSentFromOutsideBlamesNoFile) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  StoreServer("5a1d0c2e-0000-4000-8000-000000000062", 1, 1);  // RVTestAddHang's
  win::RegCloseStore();
  TempDir folder("rvoutsidefault");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {"crashing/RVTestAddHang.rvplugin"}, Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  const std::vector<std::string> launcher = ErrorsTo(errors);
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
TEST_F(PluginFileStart, ACrashInAThreadAFileStartedCostsOneStartWhateverEndsIt) {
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
    ForgetPluginFiles();
    TempDir folder("rvthreadfault");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kPassing));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const std::vector<std::string> launcher = ErrorsTo(errors);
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
TEST_F(PluginFileStart, PingsThatFaultAtOnceLeaveTheOneRecordAndLineAtEveryStart) {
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
    ForgetPluginFiles();
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    std::filesystem::remove(errors);
    const pid_t pid = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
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
TEST_F(PluginFileStart, EachFileThatThrowsWithTheLoaderLockedCostsOneRestartAlsoWhenItChanges) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string other = StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  win::RegCloseStore();
  ForgetPluginFiles();
  TempDir folder("rvthrowstwice");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(),
                                {"crashing/RVTestAThrowInProgram.rvplugin", "crashing/RVTestAThrowTooInProgram.rvplugin",
                                 "RVTestValid.rvplugin"},
                                Helper::kOwn));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
  setenv("RVTEST_TOUCH_SELF", "1", 1);
  const pid_t pid = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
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
TEST_F(PluginFileStart, AHangInEachCallAStartMakesIntoAFileCostsItsBoundNotAStart) {
  const struct {
    const char* file;
    const char* guid;
    const char* why;
  } cases[] = {
      {"RVTestAHangInProgram.rvplugin", "5a1d0c2e-0000-4000-8000-000000000052", "it hung while loading"},
      {"RVTestCapHang.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000b0", "it hung in its answer to what it can do"},
      {"RVTestTeardownHang.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000b1", "it hung in its teardown"},
      {"RVTestDetachHang.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000b2", "it hung while unloading"},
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
    ForgetPluginFiles();
    TempDir folder("rvstarthang");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kPassing));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const pid_t pid = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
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

// What the program shows in the window of why its restarts ended (the
// environment it was started with for it; "" when it has none).
std::string EndedNote(pid_t pid) {
  const std::string environment = ReadAll("/proc/" + std::to_string(pid) + "/environ");
  const std::string name = "RAVENSIGHT_ENDED_NOTE=";
  for (std::size_t at = 0; at < environment.size();) {
    const std::size_t end = std::min(environment.find('\0', at), environment.size());
    if (environment.compare(at, name.size(), name) == 0)
      return environment.substr(at + name.size(), end - at - name.size());
    at = end + 1;
  }
  return {};
}

// A start already made again 8 times in a row (as its environment says)
// whose file hangs: the chain ends there, said on standard error, and the
// program is started once more only to show that in a window (it stays
// until the window is closed, the instance free meanwhile). The window
// names every file the chain refused, with its folder and why, and what the
// user can do; a termination request ends it in order (it comes at once,
// during the exec or with the window up: each is the same to the test).
TEST_F(PluginFileStart, TheRestartsEndAtTheirBoundInAWindow) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  TempDir folder("rvchainend");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {"crashing/RVTestCapHang.rvplugin", "RVTestValid.rvplugin"},
                                Helper::kPassing));
  std::string earlier;
  for (int i = 0; i < 8; ++i) earlier += (folder / ("gone" + std::to_string(i) + ".rvplugin")).string() + "\tit hung\n";
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  setenv("RAVENSIGHT_RESTARTED_FOR", earlier.c_str(), 1);
  const pid_t pid = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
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
  // Its environment is read once the exec has set it.
  std::string note;
  EXPECT_TRUE(WaitFor([&] { return !(note = EndedNote(pid)).empty() || Ended(); }, kStartBound));
  for (int i = 0; i < 8; ++i)
    EXPECT_NE(note.find("\n" + (folder / ("gone" + std::to_string(i) + ".rvplugin")).string() + ": it hung"),
              std::string::npos)
        << note;
  EXPECT_NE(note.find("\n" + (folder / "plugins" / "RVTestCapHang.rvplugin").string() +
                      ": it hung in its answer to what it can do"),
            std::string::npos)
      << note;
  EXPECT_NE(note.find("Each is refused at the next start"), std::string::npos) << note;
  EXPECT_NE(note.find("choose Retry Refused Plugins in the window menu"), std::string::npos) << note;
  kill(pid, SIGTERM);
  EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
}

// A start where the system refuses every thread the program starts of its
// own (std::thread: EAGAIN, as at the system's limit of threads or
// processes), with a file that throws as it loads: each thread refused is
// said, the start goes on without it, starts itself again without the file
// (no thread either) and reaches the other file's server; a termination
// request ends it in order. Never by terminate.
TEST_F(PluginFileStart, AStartWhoseThreadsTheSystemRefusesSaysSoAndGoesOn) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string other = StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  win::RegCloseStore();
  ForgetPluginFiles();
  TempDir folder("rvnothreads");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {"crashing/RVTestAThrowInProgram.rvplugin", "RVTestValid.rvplugin"},
                                Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  std::vector<std::string> launcher = {
      "env",
      "LD_PRELOAD=" +
          (std::filesystem::path(BinDir()) / ".." / "tests" / "fixtures" / "librvtest_nostdthread.so").string(),
      // Loaded before the sanitizer's own runtime, where there is one.
      "ASAN_OPTIONS=" + std::string(sanitizer ? sanitizer : "") + ":verify_asan_link_order=0"};
  for (const std::string& part : ErrorsTo(errors)) launcher.push_back(part);
  setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
  const pid_t pid = StartFromFolder(folder.Path(), log, launcher);
  unsetenv("RVTEST_FAIL_IN_PROGRAM");
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  EXPECT_TRUE(WaitFor([&] { return AddedStored(log, "RVTestValid.rvplugin", other) || HasEnded(pid); }, kStartBound))
      << ReadAll(errors);
  EXPECT_FALSE(HasEnded(pid)) << ReadAll(errors);
  const std::string said = ReadAll(errors);
  EXPECT_NE(said.find("RVTestAThrowInProgram.rvplugin threw while loading"), std::string::npos) << said;
  EXPECT_NE(said.find("Ravensight starts again without it"), std::string::npos) << said;
  EXPECT_NE(said.find("no thread could be started (Resource temporarily unavailable"), std::string::npos) << said;
  kill(pid, SIGTERM);
  EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
  EXPECT_EQ(ReadAll(errors).find("terminate called"), std::string::npos) << ReadAll(errors);
}

// A second start while the first is held in a file's load, then starts
// itself again without it: the instance's lock is never free meanwhile
// (watched from here all along), the second start never becomes a first
// instance of its own, and it is told what the first waits for or that it
// starts again, naming the file, until the first's window answers; then it
// ends as if answered in time.
TEST_F(PluginFileStart, ASecondStartDuringTheRestartIsToldAndNeverTakesTheInstance) {
  constexpr const char* kFile = "RVTestAHoldInProgram.rvplugin";
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string other = StoreServer("5a1d0c2e-0000-4000-8000-00000000000a", 2, 1);  // data/valid.txt
  StoreServer("5a1d0c2e-0000-4000-8000-000000000063", 1, 1);                            // data/inprogram_hold.txt
  win::RegCloseStore();
  ForgetPluginFiles();
  TempDir folder("rvsecondduringchain");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + kFile, "RVTestValid.rvplugin"},
                                Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log",
                              second = folder / "second.log", reached = folder / "reached";
  setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
  setenv("RVTEST_LOAD_REACHED", reached.c_str(), 1);
  const pid_t pid = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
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

  const pid_t later = StartProgram(ErrorsTo(second),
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
  // Never a chain of its own (the first's note may tell of the first's).
  EXPECT_EQ(said.find("); Ravensight starts again without it."), std::string::npos) << said;
  kill(pid, SIGTERM);
  EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
}

}  // namespace
