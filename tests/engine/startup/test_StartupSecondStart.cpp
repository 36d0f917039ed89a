// A second start made while the first is held in a plug-in file's load, a
// real process of each: what it says within two seconds, how it follows
// the first through its restarts, and what the first shows meanwhile.
#include "StartupFixture.h"

namespace {

// The same fixture, a suite of this file's own.
class SecondStart : public Startup {};

constexpr const char* kHold = "RVTestAHoldInProgram.rvplugin";  // its load waits (data/inprogram_hold.txt)
constexpr const char* kValidGuid = "5a1d0c2e-0000-4000-8000-00000000000a";    // data/valid.txt
constexpr const char* kWindowsGuid = "5a1d0c2e-0000-4000-8000-0000000000c0";  // data/shownwindows.txt
// What a second start says of a first it would have the user end.
constexpr const char* kEndIt = "end that process";

// The log's lines of RVTestShownWindows.rvplugin in the process `pid`
// that begin with `what` (after the pid).
std::vector<std::string> WindowLines(const std::filesystem::path& log, pid_t pid, const std::string& what) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  const std::string start = "RVTestShownWindows.rvplugin: " + std::to_string(pid) + " " + what;
  for (std::string line; std::getline(in, line);)
    if (line.rfind(start, 0) == 0) lines.push_back(line.substr(start.size()));
  return lines;
}

// The main window ("Ravensight 3.x") came on screen in the process.
bool MainWindowShown(const std::filesystem::path& log, pid_t pid) {
  for (const std::string& shown : WindowLines(log, pid, "shows: "))
    if (shown.find("Ravensight 3") != std::string::npos) return true;
  return false;
}

// Every file's load held until the test lets it go (`release`), or for
// ever (a hang: past its bound the first starts itself again without the
// file); the files after it in the chain throw or hang in their turn. A
// second start made meanwhile says within two seconds (its own time: what
// it waited for a core on a busy machine does not count) what the first
// does; it follows the first through its restarts, saying what each waits
// for, and ends as the first answers, whose main window then comes. Where
// the chain ends (its bound reached: the first only shows why, holding no
// instance) it says so and starts in the first's place. The first's main
// window is never on screen while a file's call holds its GUI thread (its
// 3 s AddServer here), though the second's request came during its start:
// that brings the splash forward. Nobody is told to end a process.
TEST_F(SecondStart, ASecondStartDuringAHeldStartIsToldWithinTwoSecondsAndFollowsIt) {
  const struct {
    const char* what;
    std::vector<std::string> chain;  // after the held file, in the order they load
    bool released;                   // the held load is let go once the second spoke
    int earlierRestarts;             // the first was started again so many times before
    const char* laterWords;          // said by the second later on, or ""
    bool inItsPlace;                 // the second starts in the first's place
  } cases[] = {
      {"a slow load", {}, true, 0, "", false},
      {"a hang", {}, false, 0, "", false},
      {"a hang chain", {"RVTestCapHang.rvplugin"}, false, 0,
       "RVTestCapHang.rvplugin (in its answer to what it can do). At 10 s", false},
      {"a throw chain", {"RVTestAThrowInProgram.rvplugin", "RVTestAThrowTooInProgram.rvplugin"}, false, 0, "", false},
      {"the chain's end window", {"RVTestAThrowInProgram.rvplugin", "RVTestAThrowTooInProgram.rvplugin"}, false,
       6, "gave its start up: it only shows why, in a window of its own. This start goes on in its place.", true},
  };
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  StoreServer(kValidGuid, 2, 1);
  StoreServer(kWindowsGuid, 1, 1, L"slow-add");
  win::RegCloseStore();
  const std::filesystem::path note = m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.status";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ForgetPluginFiles();
    TempDir folder("rvsecondstart");
    std::vector<std::string> files = {std::string("crashing/") + kHold, "RVTestShownWindows.rvplugin",
                                      "RVTestValid.rvplugin"};
    for (const std::string& file : c.chain) files.push_back("crashing/" + file);
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), files, Helper::kPassing));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log",
                                said = folder / "second.log", reached = folder / "reached",
                                release = folder / "release";
    std::string earlier;
    for (int i = 0; i < c.earlierRestarts; ++i)
      earlier += (folder / ("gone" + std::to_string(i) + ".rvplugin")).string() + "\tit hung\n";
    setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
    setenv("RVTEST_LOAD_REACHED", reached.c_str(), 1);
    if (c.released) setenv("RVTEST_LOAD_RELEASE", release.c_str(), 1);
    if (!earlier.empty()) setenv("RAVENSIGHT_RESTARTED_FOR", earlier.c_str(), 1);
    const pid_t first = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
    for (const char* name : {"RVTEST_FAIL_IN_PROGRAM", "RVTEST_LOAD_REACHED", "RVTEST_LOAD_RELEASE",
                             "RAVENSIGHT_RESTARTED_FOR"})
      unsetenv(name);
    ASSERT_GT(first, 0);
    Reaped firstReaped{first};
    ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(reached) || HasEnded(first); }, kStartBound))
        << ReadAll(errors);
    // A hang: the second comes once the first's note tells of it.
    const std::string held = (folder / "plugins" / kHold).string();
    if (!c.released) {
      ASSERT_TRUE(WaitFor([&] { return ReadAll(note).find("has waited") != std::string::npos || HasEnded(first); },
                          kStartBound))
          << ReadAll(errors);
    }

    const auto asked = std::chrono::steady_clock::now();
    const pid_t second = StartFromFolder(folder.Path(), log, ErrorsTo(said));
    ASSERT_GT(second, 0);
    Reaped secondReaped{second};
    const std::string running = "Ravensight: Ravensight is already running (process " + std::to_string(first) + ")";
    const std::string words = c.released ? running : running + ", but it does not answer: it has waited ";
    const std::string whatFor = " s for the plugin " + held + " (while loading). At 10 s, that plugin is refused "
                                "and Ravensight starts again without it.";
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::string text = ReadAll(said);
          return (text.find(words) != std::string::npos && (c.released || text.find(whatFor) != std::string::npos)) ||
                 HasEnded(second);
        },
        kStartBound))
        << ReadAll(said);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    const double own = took - SecondsWaitedForACore(second);
    // The bound is the product's; a sanitizer build's own start (its
    // runtime, every library instrumented) takes about twice as long.
    const double bound = std::getenv("RV_SANITIZED") ? 4.0 : 2.0;
    EXPECT_LE(own, bound) << "the second start spoke after " << took << " s, of which it waited "
                        << took - own << " s for a core\n"
                        << ReadAll(said);
    if (c.released) std::ofstream(release.string()).flush();

    if (!c.inItsPlace) {
      // Answered: it ends as if answered in time, and the first's window comes.
      EXPECT_EQ(EndsWithin(second, kStartBound), 0) << ReadAll(said);
      EXPECT_TRUE(WaitFor([&] { return MainWindowShown(log, first) || HasEnded(first); }, kStartBound))
          << ReadAll(log) << ReadAll(errors);
    } else {
      EXPECT_TRUE(WaitFor([&] { return MainWindowShown(log, second) || HasEnded(second); }, kStartBound))
          << ReadAll(said) << ReadAll(log);
      EXPECT_FALSE(HasEnded(first)) << "no window shows why the first's start ended\n" << ReadAll(errors);
    }
    const std::string text = ReadAll(said);
    if (*c.laterWords) {
      EXPECT_NE(text.find(c.laterWords), std::string::npos) << text;
    }
    EXPECT_EQ(text.find(kEndIt), std::string::npos) << text;
    // The main window was never on screen as a server was added (the start's
    // thread held there), in either process.
    for (const pid_t pid : {first, second})
      for (const std::string& shown : WindowLines(log, pid, "shown as it adds: "))
        EXPECT_EQ(shown, "none") << "process " << pid << "\n" << ReadAll(log);
    EXPECT_FALSE(WindowLines(log, c.inItsPlace ? second : first, "shown as it adds: ").empty()) << ReadAll(log);

    const pid_t serving = c.inItsPlace ? second : first;
    kill(serving, SIGTERM);
    EXPECT_EQ(EndsWithin(serving, std::chrono::seconds(60)), 0) << ReadAll(errors) << ReadAll(said);
    win::RegCloseStore();
  }
}

// This process as a first instance that holds its GUI thread (it handles
// no message) and says what it does: a second start shows each of its
// notes as it changes; a note unchanged past every bound gets the advice to
// end the process, which goes with the next note; the first's answer, once
// it handles its messages, closes the box and the second ends as if
// answered in time.
TEST_F(SecondStart, TheBoxFollowsTheFirstsNoteAndClosesAtItsAnswer) {
  win::WNDCLASS wc;
  wc.lpfnWndProc = win::DefWindowProc;
  wc.lpszClassName = L"SecondStartFirstWindow";
  win::RegisterClass(&wc);
  const win::HWND window = win::CreateWindow(L"SecondStartFirstWindow", L"", nullptr);
  ASSERT_NE(window, nullptr);
  struct Destroy {
    win::HWND window;
    ~Destroy() { win::DestroyWindow(window); }
  } destroy{window};
  win::SingleInstance first(kName);
  ASSERT_EQ(first.Claim(), win::InstanceClaim::First);
  ASSERT_TRUE(first.Listen(window, win::RegisterWindowMessage(L"Ravensight 3 Startup Message")));
  const std::string waiting = ", but it does not answer: it has waited 4 s for the plugin /p/A.rvplugin (in AddServer).",
                    again = " and is starting again without the plugin /p/A.rvplugin (it hung in AddServer).";
  win::SingleInstance::SetStatus(waiting);
  const std::filesystem::path said = m_folder / "second.log";
  const pid_t second = StartProgram(ErrorsTo(said));
  ASSERT_GT(second, 0);
  Reaped reaped{second};
  const std::string running = "Ravensight: Ravensight is already running (process " + std::to_string(getpid()) + ")";
  const auto Said = [&said](const std::string& text) { return ReadAll(said).find(text) != std::string::npos; };
  EXPECT_TRUE(WaitFor([&] { return Said(running + waiting + "\n") || HasEnded(second); }, kStartBound))
      << ReadAll(said);
  // Nothing new past every bound: the user may end it.
  const std::string advice = " It has said nothing new for 30 s: if it stays so, end that process and start "
                             "Ravensight again.";
  EXPECT_TRUE(WaitFor([&] { return Said(running + waiting + advice) || HasEnded(second); }, kStartBound))
      << ReadAll(said);
  win::SingleInstance::SetStatus(again);
  EXPECT_TRUE(WaitFor([&] { return Said(running + again + "\n") || HasEnded(second); }, kStartBound))
      << ReadAll(said);
  int status = -1;
  EXPECT_TRUE(win::PumpMessagesUntil([&] { return waitpid(second, &status, WNOHANG) == second; }, kStartBound))
      << "the box stayed after the answer\n"
      << ReadAll(said);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  win::SingleInstance::SetStatus("");
}

}  // namespace

// A first whose refusal of the held file would be its last restart's (its
// restarts at their bound) says so in its note, as the help does: not that
// it starts again.
TEST_F(SecondStart, TheNoteOfAStartAtItsLastRestartSaysTheRestartsEnd) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  ForgetPluginFiles();
  TempDir folder("rvlastrestart");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + kHold, "RVTestValid.rvplugin"},
                                Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log",
                              note = m_folder / "ravensight" / "Ravensight-3-Startup-Mutex.status";
  std::string earlier;
  for (int i = 0; i < 8; ++i) earlier += (folder / ("gone" + std::to_string(i) + ".rvplugin")).string() + "\tit hung\n";
  setenv("RVTEST_FAIL_IN_PROGRAM", "1", 1);
  setenv("RAVENSIGHT_RESTARTED_FOR", earlier.c_str(), 1);
  const pid_t first = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
  unsetenv("RVTEST_FAIL_IN_PROGRAM");
  unsetenv("RAVENSIGHT_RESTARTED_FOR");
  ASSERT_GT(first, 0);
  Reaped reaped{first};
  ASSERT_TRUE(WaitFor([&] { return ReadAll(note).find("has waited") != std::string::npos || HasEnded(first); },
                      kStartBound))
      << ReadAll(errors);
  const std::string text = ReadAll(note);
  EXPECT_NE(text.find("At 10 s, that plugin is refused and Ravensight ends its restarts: it says why in a window."),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("starts again without it"), std::string::npos) << text;
  kill(first, SIGTERM);
  EXPECT_EQ(EndsWithin(first, std::chrono::seconds(60)), 0) << ReadAll(errors);
  win::RegCloseStore();
}

// A first stopped from outside is told as stopped, with the way to let it go
// on, never as held by a plug-in to be ended; let go on, it answers and the
// second ends as if answered in time.
TEST_F(SecondStart, AFirstStoppedFromOutsideIsToldAsStoppedAndAnswersOnceItGoesOn) {
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const pid_t first = StartProgram();
  ASSERT_GT(first, 0);
  Reaped firstReaped{first};
  ASSERT_EQ(kill(first, SIGSTOP), 0);
  const std::filesystem::path said = m_folder / "second.log";
  const pid_t second = StartProgram(ErrorsTo(said));
  ASSERT_GT(second, 0);
  Reaped secondReaped{second};
  const std::string stopped = "Ravensight: Ravensight is already running (process " + std::to_string(first) +
                              "), but it is stopped (by Ctrl-Z, a debugger or a signal) and cannot answer. Let it go "
                              "on (fg where it was started, or kill -CONT " +
                              std::to_string(first) + "): it then answers, and this start ends.";
  EXPECT_TRUE(WaitFor([&] { return ReadAll(said).find(stopped) != std::string::npos || HasEnded(second); },
                      kStartBound))
      << ReadAll(said);
  EXPECT_EQ(ReadAll(said).find(kEndIt), std::string::npos) << ReadAll(said);
  ASSERT_EQ(kill(first, SIGCONT), 0);
  EXPECT_EQ(EndsWithin(second, kStartBound), 0) << ReadAll(said);
  EXPECT_EQ(Terminate(first), 0);
  win::RegCloseStore();
}
