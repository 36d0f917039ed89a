// Two processes: this test and a copy of itself that runs only the Child
// case, told by the environment what to expect. Child is disabled: it is no
// test of its own, and runs only when the copy asks for it by name.
#include "support/TempDir.h"
#include "win/instance.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const wchar_t* kName = L"Ravensight 3 Startup Mutex";

// Runs the Child case in a new process; its exit code (0 when it passed).
// `pump`: this thread handles its messages meanwhile, as a first instance's
// GUI thread does.
int RunChild(const char* expect, bool pump = false) {
  setenv("RV_INSTANCE_CHILD", expect, 1);
  char exe[] = "/proc/self/exe";
  char filter[] = "--gtest_filter=SingleInstance.DISABLED_Child";
  char disabled[] = "--gtest_also_run_disabled_tests";
  // Its result is its exit code: no results file beside this program's.
  char output[] = "--gtest_output=xml:/dev/null";
  char* argv[] = {exe, filter, disabled, output, nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, exe, nullptr, nullptr, argv, environ);
  unsetenv("RV_INSTANCE_CHILD");
  if (rc != 0) return -1;
  int status = 0;
  if (pump) {
    if (!win::PumpMessagesUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(60))) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
  } else {
    // A child that hangs fails within a bound, instead of holding the run.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd fd{ended, POLLIN, 0};
    if (ended >= 0 && poll(&fd, 1, 60000) != 1) kill(pid, SIGKILL);
    if (ended >= 0) close(ended);
    if (waitpid(pid, &status, 0) != pid) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_runtime.Ok());
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) m_oldRuntime = old;
    setenv("XDG_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
  }
  void TearDown() override {
    if (m_oldRuntime.empty())
      unsetenv("XDG_RUNTIME_DIR");
    else
      setenv("XDG_RUNTIME_DIR", m_oldRuntime.c_str(), 1);
  }

  TempDir m_runtime{"rvinstance"};
  std::string m_oldRuntime;
};

std::atomic<int> g_signals{0};
win::LRESULT CountingProc(win::HWND hwnd, win::UINT msg, win::WPARAM wp, win::LPARAM lp) {
  if (msg == win::RegisterWindowMessage(L"Ravensight 3 Startup Message")) {
    ++g_signals;
    return 0;
  }
  return win::DefWindowProc(hwnd, msg, wp, lp);
}

}  // namespace

TEST(SingleInstance, DISABLED_Child) {
  const char* expect = std::getenv("RV_INSTANCE_CHILD");
  ASSERT_NE(expect, nullptr) << "runs only as the second process of another test";
  win::SingleInstance instance(kName);
  if (std::string(expect) == "first") {
    EXPECT_EQ(instance.Claim(), win::InstanceClaim::First);
  } else if (std::string(expect) == "unanswered") {
    // A first instance that holds the lock and never answers (held, or one
    // that crashed with its socket left): told from one that answers, and
    // named.
    EXPECT_EQ(instance.Claim(), win::InstanceClaim::Running);
    EXPECT_FALSE(instance.SignalFirst(std::chrono::milliseconds(500)));
    EXPECT_EQ(instance.FirstProcess(), static_cast<long>(getppid()));
  } else if (std::string(expect) == "status") {
    // Unanswered, and told what the first said it waits for.
    EXPECT_EQ(instance.Claim(), win::InstanceClaim::Running);
    EXPECT_FALSE(instance.SignalFirst(std::chrono::milliseconds(300)));
    const char* status = std::getenv("RV_INSTANCE_STATUS");
    EXPECT_EQ(instance.FirstStatus(), status ? status : "");
  } else if (std::string(expect) == "queue full") {
    // Its queue of connections full: told at once, not waited on for ever.
    EXPECT_EQ(instance.Claim(), win::InstanceClaim::Running);
    EXPECT_FALSE(instance.SignalFirst(std::chrono::milliseconds(500)));
  } else {
    EXPECT_EQ(instance.Claim(), win::InstanceClaim::Running);
    EXPECT_TRUE(instance.SignalFirst(std::chrono::seconds(10)));
    EXPECT_EQ(instance.FirstProcess(), static_cast<long>(getppid()));
  }
}

TEST_F(SingleInstanceTest, SecondProcessTellsTheFirstAndEnds) {
  win::UINT message = win::RegisterWindowMessage(L"Ravensight 3 Startup Message");
  win::WNDCLASS wc;
  wc.lpfnWndProc = CountingProc;
  wc.lpszClassName = L"InstanceTestWindow";
  win::RegisterClass(&wc);
  win::HWND window = win::CreateWindow(L"InstanceTestWindow", L"", nullptr);
  ASSERT_NE(window, nullptr);
  g_signals = 0;

  {
    win::SingleInstance first(kName);
    ASSERT_EQ(first.Claim(), win::InstanceClaim::First);
    ASSERT_TRUE(first.Listen(window, message));

    // Only this user may use the folder.
    struct stat st {};
    ASSERT_EQ(stat(win::SingleInstance::RuntimeFolder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Answered once the message was handled here.
    EXPECT_EQ(RunChild("running", true), 0);
    EXPECT_EQ(g_signals, 1);
    EXPECT_EQ(RunChild("running", true), 0);
    EXPECT_EQ(g_signals, 2);
    // While this thread handles nothing, the later start hears no answer.
    EXPECT_EQ(RunChild("unanswered"), 0);
  }
  // Released: the next process is the first again.
  EXPECT_EQ(RunChild("first"), 0);
  win::DestroyWindow(window);
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplaced) {
  // What a crashed instance leaves: the lock file, and a socket nobody serves.
  EXPECT_EQ(RunChild("first"), 0);
  std::string socketPath = win::SingleInstance::RuntimeFolder() + "/Ravensight-3-Startup-Mutex.sock";
  FILE* stale = fopen(socketPath.c_str(), "w");
  ASSERT_NE(stale, nullptr);
  fclose(stale);

  win::SingleInstance first(kName);
  ASSERT_EQ(first.Claim(), win::InstanceClaim::First);
  struct stat st {};
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  // Reached, though nobody listens for it to answer.
  EXPECT_EQ(RunChild("unanswered"), 0);
}

TEST_F(SingleInstanceTest, AFolderOpenToOthersIsRefused) {
  std::string folder = (m_runtime.Path() / "ravensight").string();
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(win::SingleInstance::RuntimeFolder(), "");
  win::SingleInstance instance(kName);
  EXPECT_EQ(instance.Claim(), win::InstanceClaim::Unavailable);
}

// A first instance held early in its start (before it takes connections),
// and a user who starts the program again and again: the connections queue
// up unanswered until the queue is full. The start after that says the first
// does not answer, as the earlier ones did, instead of hanging without a word.
TEST_F(SingleInstanceTest, AStartAfterTheFirstsQueueFilledUpIsToldItDoesNotAnswer) {
  win::SingleInstance first(kName);
  ASSERT_EQ(first.Claim(), win::InstanceClaim::First);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = win::SingleInstance::RuntimeFolder() + "/Ravensight-3-Startup-Mutex.sock";
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // The earlier starts: each connected, waited, and ended.
  bool full = false;
  for (int i = 0; i < 1000 && !full; ++i) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    full = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ASSERT_TRUE(!full || errno == EAGAIN) << std::strerror(errno);
    close(fd);
  }
  ASSERT_TRUE(full);
  EXPECT_EQ(RunChild("queue full"), 0);
}

// What a first instance that cannot answer says it waits for reaches a
// later start; a note another process left (one that crashed) does not, nor
// one taken back.
TEST_F(SingleInstanceTest, ALaterStartIsToldWhatTheFirstSaidItWaitsFor) {
  win::SingleInstance first(kName);
  ASSERT_EQ(first.Claim(), win::InstanceClaim::First);
  const std::string said = ", but it does not answer: it has waited 3 s for the plugin /p/A.rvplugin (while loading).";
  win::SingleInstance::SetStatus(said);
  setenv("RV_INSTANCE_STATUS", said.c_str(), 1);
  EXPECT_EQ(RunChild("status"), 0);
  unsetenv("RV_INSTANCE_STATUS");
  win::SingleInstance::SetStatus("");
  EXPECT_EQ(RunChild("status"), 0);
  // A note of a pid that is not the first's: stale.
  const std::string note = win::SingleInstance::RuntimeFolder() + "/Ravensight-3-Startup-Mutex.status";
  FILE* stale = fopen(note.c_str(), "w");
  ASSERT_NE(stale, nullptr);
  fprintf(stale, "%d\nand is starting again without the plugin /p/B.rvplugin.", getpid() + 1);
  fclose(stale);
  EXPECT_EQ(RunChild("status"), 0);
}

// The note a first instance keeps while it starts stands whenever no other
// is set: a call's note replaces it and gives it back as it ends. A note
// already there (one a start before the exec left) is not written over;
// once the start is through, nothing stands.
TEST_F(SingleInstanceTest, TheStartsNoteStandsWhileNoOtherIsSet) {
  const auto Told = [](const std::string& note) {
    setenv("RV_INSTANCE_STATUS", note.c_str(), 1);
    const int rc = RunChild("status");
    unsetenv("RV_INSTANCE_STATUS");
    return rc;
  };
  const std::string starting = " and is starting.", waiting = ", but it does not answer: it has waited 3 s.",
                    again = " and is starting again without the plugin /p/B.rvplugin.";
  {
    win::SingleInstance first(kName);
    ASSERT_EQ(first.Claim(), win::InstanceClaim::First);
    win::SingleInstance::SetIdleStatus(starting);
    EXPECT_EQ(Told(starting), 0);
    win::SingleInstance::SetStatus(waiting);
    EXPECT_EQ(Told(waiting), 0);
    win::SingleInstance::SetStatus("");
    EXPECT_EQ(Told(starting), 0);
    win::SingleInstance::SetIdleStatus("");
    EXPECT_EQ(Told(""), 0);
    win::SingleInstance::SetStatus(again);
    win::SingleInstance::SetIdleStatus(starting);
    EXPECT_EQ(Told(again), 0);
    win::SingleInstance::SetStatus("");
    EXPECT_EQ(Told(starting), 0);
  }
  // Released: its note goes with it.
  const std::string note = win::SingleInstance::RuntimeFolder() + "/Ravensight-3-Startup-Mutex.status";
  EXPECT_FALSE(std::filesystem::exists(note));
}

// The claimed instance handed to a new start of the program, as a start
// that execs itself hands it (its lock and listening socket kept open,
// named in the environment): the new start takes them, so that no one else
// claims in between, and a connection made meanwhile is still there to be
// answered. What is handed must be the instance's own lock, else it is
// claimed as ever and the descriptors named are left alone. The handing over
// is not passed on to the programs it starts.
TEST_F(SingleInstanceTest, TheInstanceHandedOverIsTakenAndNothingElseIs) {
  const std::string folder = win::SingleInstance::RuntimeFolder();
  ASSERT_FALSE(folder.empty());
  const std::string lockPath = folder + "/Ravensight-3-Startup-Mutex.lock";
  const std::string socketPath = folder + "/Ravensight-3-Startup-Mutex.sock";
  // What the start before left open for its successor.
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 8), 0);
  // A later start that connected while the start before was replaced.
  const int waiting = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(connect(waiting, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  const std::string name = "RAVENSIGHT_INSTANCE_KEPT";
  // Hostile or stale: descriptors that are not the instance's lock. The
  // lock is held all the same, so these find it taken.
  const int other = open("/dev/null", O_RDONLY | O_CLOEXEC);
  for (const std::string& wrong : {std::to_string(other) + "," + std::to_string(other), std::string("0,1"),
                                   std::to_string(listening) + "," + std::to_string(lock), std::string("nonsense")}) {
    SCOPED_TRACE(wrong);
    setenv(name.c_str(), wrong.c_str(), 1);
    win::SingleInstance next(kName);
    EXPECT_EQ(next.Claim(), win::InstanceClaim::Running);
    EXPECT_EQ(std::getenv(name.c_str()), nullptr);
    EXPECT_EQ(fcntl(other, F_GETFD), FD_CLOEXEC) << "a descriptor not handed over was touched";
  }
  close(other);

  setenv(name.c_str(), (std::to_string(lock) + "," + std::to_string(listening)).c_str(), 1);
  {
    win::SingleInstance next(kName);
    EXPECT_EQ(next.Claim(), win::InstanceClaim::First);
    EXPECT_EQ(std::getenv(name.c_str()), nullptr);
    EXPECT_NE(fcntl(lock, F_GETFD) & FD_CLOEXEC, 0) << "a game started later would keep the lock";
    EXPECT_NE(fcntl(listening, F_GETFD) & FD_CLOEXEC, 0);
    // The connection made meanwhile is still queued for it.
    const int accepted = accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    EXPECT_GE(accepted, 0);
    if (accepted >= 0) close(accepted);
    // Anyone else still finds the instance taken.
    EXPECT_EQ(RunChild("unanswered"), 0);
  }
  close(waiting);
  // Released with `next`: the next process is the first again.
  EXPECT_EQ(RunChild("first"), 0);
}
