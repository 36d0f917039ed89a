// A file is refused at a start only on evidence against it: a call slowed
// by a busy machine or by a stop from outside is no hang, while a real one
// still is; and when two of its threads fault, the later waits for the
// first's record and line.
#include "StartupFixture.h"

#include <sched.h>
#include <sys/stat.h>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_StartupPluginEvidence {
namespace {

class PluginEvidence : public Startup {};

constexpr const char* kValidGuid = "5a1d0c2e-0000-4000-8000-00000000000a";  // data/valid.txt

// The valid file's server `other` added after the last word of `file` in
// the log: by the start made again without a file that hung.
bool OtherAddedAfter(const std::filesystem::path& log, const std::string& file, const std::string& other) {
  const std::string text = ReadAll(log);
  const std::size_t last = text.rfind(file + ": ");
  const std::string after = last == std::string::npos ? text : text.substr(last);
  return after.find("\nRVTestValid.rvplugin: add ") != std::string::npos && after.find(other) != std::string::npos;
}

// The program's stop for `span`, from outside (SIGSTOP, then SIGCONT), once
// it is stopped.
bool StopFor(pid_t pid, std::chrono::seconds span) {
  if (kill(pid, SIGSTOP) != 0) return false;
  siginfo_t info{};
  if (waitid(P_PID, pid, &info, WSTOPPED | WNOWAIT) != 0 || info.si_code != CLD_STOPPED) return false;
  std::this_thread::sleep_for(span);  // the stop itself, not a wait for an event
  return kill(pid, SIGCONT) == 0;
}

// A sound file whose AddServer sleeps 3 s, the program stopped from outside
// for 12 s during that call (as Ctrl-Z, a debugger or a frozen session do):
// the time it did not run is no time of the file's, so nothing is refused,
// the start goes on with its servers, and the next start loads the file.
TEST_F(PluginEvidence, AStopFromOutsideDuringASlowCallRefusesNothing) {
  constexpr char kFile[] = "RVTestSlowAdd.rvplugin";
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string own = StoreServer("5a1d0c2e-0000-4000-8000-0000000000f0", 1, 1);  // data/slowadd.txt
  const std::string other = StoreServer(kValidGuid, 2, 1);
  win::RegCloseStore();
  ForgetPluginFiles();
  TempDir folder("rvstopped");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + kFile, "RVTestValid.rvplugin"},
                                Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  const auto AddDone = [&] { return ReadAll(log).find(std::string(kFile) + ": added ") != std::string::npos; };
  pid_t pid = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
  ASSERT_GT(pid, 0);
  {
    Reaped reaped{pid};
    ASSERT_TRUE(WaitFor([&] { return AddedStored(log, kFile, own) || HasEnded(pid); }, kStartBound)) << ReadAll(errors);
    ASSERT_TRUE(StopFor(pid, std::chrono::seconds(12)));
    ASSERT_FALSE(AddDone()) << "the stop came after the call";
    EXPECT_TRUE(WaitFor([&] { return (AddDone() && AddedStored(log, "RVTestValid.rvplugin", other)) || HasEnded(pid); },
                        kStartBound))
        << ReadAll(errors);
    EXPECT_EQ(ReadAll(errors).find("did not return within"), std::string::npos) << ReadAll(errors);
    EXPECT_EQ(ReadAll(m_folder / "plugin-loads").find("\nR\t"), std::string::npos) << ReadAll(m_folder / "plugin-loads");
    kill(pid, SIGTERM);
    EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
  }
  std::filesystem::remove(log);
  pid = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
  ASSERT_GT(pid, 0);
  Reaped next{pid};
  EXPECT_TRUE(WaitFor([&] { return AddDone() || HasEnded(pid); }, kStartBound)) << ReadAll(errors);
  kill(pid, SIGTERM);
  EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
}

// A file whose AddServer never returns, the program stopped from outside
// for 12 s at the start of that call: the stop is excused, the hang is not.
// The file is refused once its call has had 10 s of its own after the
// stop, and the program starts again without it.
TEST_F(PluginEvidence, AStopDuringARealHangExcusesTheStopAlone) {
  constexpr char kFile[] = "RVTestAddHang.rvplugin";
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string own = StoreServer("5a1d0c2e-0000-4000-8000-000000000062", 1, 1);  // data/addhang.txt
  const std::string other = StoreServer(kValidGuid, 2, 1);
  win::RegCloseStore();
  ForgetPluginFiles();
  TempDir folder("rvstoppedhang");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + kFile, "RVTestValid.rvplugin"},
                                Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
  const pid_t pid = StartFromFolder(folder.Path(), log, ErrorsTo(errors));
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  ASSERT_TRUE(WaitFor([&] { return AddedStored(log, kFile, own) || HasEnded(pid); }, kStartBound)) << ReadAll(errors);
  ASSERT_TRUE(StopFor(pid, std::chrono::seconds(12)));
  const auto continued = std::chrono::steady_clock::now();
  const std::string hung = std::string(kFile) + " did not return within 10 s (it hung in AddServer)";
  EXPECT_TRUE(WaitFor([&] { return ReadAll(errors).find(hung) != std::string::npos || HasEnded(pid); }, kStartBound))
      << ReadAll(errors);
  // Own time grows no faster than the clock: the stop counted had it come sooner.
  EXPECT_GE(std::chrono::steady_clock::now() - continued, std::chrono::seconds(5)) << "the stop was counted";
  EXPECT_TRUE(WaitFor([&] { return OtherAddedAfter(log, kFile, other) || HasEnded(pid); }, kStartBound))
      << ReadAll(errors);
  kill(pid, SIGTERM);
  EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
}

// Busy loops on the one core `cpu` while the object lives.
class BusyCore {
 public:
  BusyCore(int cpu, int loops) {
    for (int i = 0; i < loops; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
        for (volatile unsigned long n = 0;; n = n + 1) {
        }
      }
      if (pid > 0) m_loops.push_back(pid);
    }
  }
  ~BusyCore() {
    for (pid_t pid : m_loops) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

 private:
  std::vector<pid_t> m_loops;
};

// The program started with the calling thread's cores narrowed to `cpu`.
pid_t StartOnOneCore(int cpu, const std::function<pid_t()>& start) {
  cpu_set_t was, one;
  sched_getaffinity(0, sizeof was, &was);
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
  const pid_t pid = start();
  sched_setaffinity(0, sizeof was, &was);
  return pid;
}

// The program on one core shared with 5 busy loops from the moment a file's
// AddServer begins: a sound file whose call takes 2.5 s on a core (some 15 s
// of the clock there) is not refused, as the time it waited for the core is
// not its own; one that never returns is still refused past its bound, and
// the program starts again without it.
TEST_F(PluginEvidence, ABusyMachineSlowsASoundCallIntoNoHangAndExcusesNoRealOne) {
  const struct {
    const char* file;
    const char* guid;
    bool hangs;
  } cases[] = {
      {"RVTestBusyAdd.rvplugin", "5a1d0c2e-0000-4000-8000-0000000000f1", false},  // data/busyadd.txt
      {"RVTestAddHang.rvplugin", "5a1d0c2e-0000-4000-8000-000000000062", true},   // data/addhang.txt
  };
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  int cpu = 0;
  while (cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &mine)) ++cpu;
  ASSERT_LT(cpu, CPU_SETSIZE);
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  const std::string other = StoreServer(kValidGuid, 2, 1);
  win::RegCloseStore();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string own = StoreServer(c.guid, 1, 1);
    win::RegCloseStore();
    ForgetPluginFiles();
    TempDir folder("rvbusycore");
    ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + c.file, "RVTestValid.rvplugin"},
                                  Helper::kPassing));
    const std::filesystem::path log = folder / "plugin.log", errors = folder / "stderr.log";
    const pid_t pid = StartOnOneCore(cpu, [&] { return StartFromFolder(folder.Path(), log, ErrorsTo(errors)); });
    ASSERT_GT(pid, 0);
    Reaped reaped{pid};
    ASSERT_TRUE(WaitFor([&] { return AddedStored(log, c.file, own) || HasEnded(pid); }, kStartBound)) << ReadAll(errors);
    const std::string hung = std::string(c.file) + " did not return within 10 s";
    {
      const BusyCore busy(cpu, 5);
      if (c.hangs) {
        EXPECT_TRUE(WaitFor([&] { return ReadAll(errors).find(hung) != std::string::npos || HasEnded(pid); },
                            kStartBound))
            << ReadAll(errors);
      } else {
        EXPECT_TRUE(WaitFor([&] { return ReadAll(log).find(std::string(c.file) + ": added ") != std::string::npos ||
                                         HasEnded(pid); },
                            kStartBound))
            << ReadAll(errors);
      }
    }
    // Gone on, or started again without the file.
    EXPECT_TRUE(WaitFor([&] { return (c.hangs ? OtherAddedAfter(log, c.file, other)
                                              : AddedStored(log, "RVTestValid.rvplugin", other)) ||
                                     HasEnded(pid); },
                        kStartBound))
        << ReadAll(errors);
    EXPECT_EQ(ReadAll(errors).find(hung) != std::string::npos, c.hangs) << ReadAll(errors);
    kill(pid, SIGTERM);
    EXPECT_EQ(EndsWithin(pid, std::chrono::seconds(60)), 0) << ReadAll(errors);
  }
}

// Opens the gate FIFO for the fixture's thread waiting at it, and lets it go.
bool Open(const std::filesystem::path& gate) {
  const int fd = open(gate.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool sent = write(fd, "g", 1) == 1;
  close(fd);
  return sent;
}

// The thread is waiting in the kernel on a futex (the fault handler's wait).
bool WaitingOnAFutex(pid_t pid, pid_t thread) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(thread) + "/syscall");
  long number = -1;
  return (in >> number) && number == SYS_futex;
}

// Two threads of a file fault one after the other, the first held in
// writing its line (the program's standard error a full pipe) when the
// second faults: the second waits for it, so the record is kept and the
// line said whole once the pipe is read, and the process then ends by the
// fault.
TEST_F(PluginEvidence, ALaterFaultingThreadWaitsForTheFirstsRecordAndLine) {
  constexpr char kFile[] = "RVTestThreadFaultsInTurn.rvplugin";
  ASSERT_NO_FATAL_FAILURE(FirstStart());
  StoreServer("5a1d0c2e-0000-4000-8000-0000000000f2", 1, 1);  // data/threadfaultsinturn.txt
  win::RegCloseStore();
  ForgetPluginFiles();
  TempDir folder("rvfaultsinturn");
  ASSERT_TRUE(MakeProgramFolder(folder.Path(), {std::string("crashing/") + kFile}, Helper::kPassing));
  const std::filesystem::path log = folder / "plugin.log", gates = folder / "gates";
  std::filesystem::create_directories(gates);
  ASSERT_EQ(mkfifo((gates / "first").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((gates / "second").c_str(), 0600), 0);
  setenv("RVTEST_GATES", gates.c_str(), 1);
  struct Unset {
    ~Unset() { unsetenv("RVTEST_GATES"); }
  } unset;

  // The program's standard error: a pipe this test reads until it holds it full.
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const int inherited = fcntl(ends[1], F_DUPFD, 100);  // without close-on-exec
  ASSERT_GE(inherited, 0);
  close(ends[1]);
  const std::string to = std::to_string(inherited);
  std::string said;
  std::atomic<bool> reading{true};
  std::thread reader([&] {
    char buffer[4096];
    for (pollfd fd{ends[0], POLLIN, 0}; reading; fd.revents = 0)
      if (poll(&fd, 1, 20) == 1) {
        const ssize_t n = read(ends[0], buffer, sizeof buffer);
        if (n <= 0) break;
        said.append(buffer, static_cast<std::size_t>(n));
      }
  });
  struct Stop {
    std::atomic<bool>& reading;
    std::thread& reader;
    ~Stop() {
      reading = false;
      if (reader.joinable()) reader.join();
    }
  } stop{reading, reader};
  const pid_t pid = StartFromFolder(folder.Path(), log, {"bash", "-c", "exec \"$0\" 2>&" + to + " " + to + ">&-"});
  ASSERT_GT(pid, 0);
  Reaped reaped{pid};
  ASSERT_TRUE(WaitFor([&] { return ReadAll(log).find(std::string(kFile) + ": second-thread ") != std::string::npos ||
                                   HasEnded(pid); },
                      kStartBound));
  ASSERT_FALSE(HasEnded(pid)) << said;
  pid_t second = 0;
  {
    const std::string text = ReadAll(log);
    const std::string mark = std::string(kFile) + ": second-thread ";
    second = static_cast<pid_t>(std::atol(text.c_str() + text.find(mark) + mark.size()));
  }
  ASSERT_GT(second, 0);
  reading = false;
  reader.join();
  {
    // Filled through an open of its own, non-blocking: the program's stays blocking.
    const int fill = open(("/proc/self/fd/" + to).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fill, 0);
    const std::string block(4096, 'x');
    while (write(fill, block.data(), block.size()) > 0) {
    }
    while (write(fill, "x", 1) > 0) {
    }
    close(fill);
    close(inherited);
  }
  ASSERT_TRUE(Open(gates / "first"));
  // The first's record is kept; its line waits for room in the pipe.
  ASSERT_TRUE(WaitFor([&] { return ReadAll(m_folder / "plugin-loads").find("\nR\t") != std::string::npos; },
                      kStartBound));
  ASSERT_TRUE(Open(gates / "second"));
  EXPECT_TRUE(WaitFor([&] { return WaitingOnAFutex(pid, second) || HasEnded(pid); }, kStartBound));
  EXPECT_FALSE(HasEnded(pid)) << "the second fault ended the process before the first's line was said";
  // All the pipe holds, until the program has ended and it holds no more.
  said.clear();
  const auto until = std::chrono::steady_clock::now() + kStartBound;
  for (pollfd fd{ends[0], POLLIN, 0}; std::chrono::steady_clock::now() < until; fd.revents = 0) {
    const bool ended = HasEnded(pid);
    if (poll(&fd, 1, 20) != 1) {
      if (ended) break;
      continue;
    }
    char buffer[4096];
    const ssize_t n = read(ends[0], buffer, sizeof buffer);
    if (n <= 0) break;
    said.append(buffer, static_cast<std::size_t>(n));
  }
  close(ends[0]);
  EXPECT_EQ(EndsWithin(pid, kStartBound), kCrashEnd);
  const std::string line = std::string(kFile) + " crashed in a thread of its own (SIGSEGV); the next start refuses it.\n";
  const std::size_t at = said.find(line);
  EXPECT_NE(at, std::string::npos) << said.substr(said.find_first_not_of('x') == std::string::npos ? 0 : said.find_first_not_of('x'));
  if (at != std::string::npos) EXPECT_EQ(said.find(line, at + 1), std::string::npos);
  const std::string marks = ReadAll(m_folder / "plugin-loads");
  EXPECT_EQ(marks.find("\nR\t"), marks.rfind("\nR\t")) << marks;
  EXPECT_NE(marks.find("it crashed in a thread of its own (SIGSEGV)"), std::string::npos) << marks;
}

}  // namespace
}  // namespace test_StartupPluginEvidence
