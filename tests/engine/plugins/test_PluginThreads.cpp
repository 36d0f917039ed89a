// Threads and the plug-in files' marks (the program's pthread_create,
// plugins/PluginThreadStart, linked into this test program as into the
// program): a thread started while a file's code runs carries the file's
// mark for its whole life, with an alternate signal stack that goes with
// it however it ends; the threads the program makes for itself during a
// file's call start unmarked.
#include "RVServices/AL_Timer.h"
#include "RVServices/HostLookup.h"
#include "plugins/PluginCode.h"
#include "plugins/PluginThreadStart.h"
#include "support/TempDir.h"
#include "support/WindowThread.h"
#include "win/codemark.h"
#include "win/socket.h"
#include "win/sound.h"
#include "win/spawn.h"
#include "win/sync.h"
#include "win/window.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <future>
#include <memory>
#include <thread>
#include <vector>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_PluginThreads {

namespace {

using PluginCode::Place;

int TheFile() {
  static const int file = PluginCode::Register("/plugins/RVTestThreads.rvplugin");
  return file;
}

// What a thread sees of itself.
struct Seen {
  PluginCode::Where where;
  stack_t stack{};
};
Seen Look() {
  Seen seen;
  seen.where = PluginCode::Current();
  sigaltstack(nullptr, &seen.stack);
  return seen;
}

// Starts a thread that looks at itself once `callOver` is ready (the call
// that started it has returned) and tells what it saw.
using Starter = std::function<void(std::shared_future<void> callOver, std::promise<Seen>& seen)>;

struct Looking {
  std::shared_future<void> callOver;
  std::promise<Seen>* seen;
  void Run() const {
    callOver.wait();
    seen->set_value(Look());
  }
};

void* RunLooking(void* raw) {
  std::unique_ptr<Looking> looking(static_cast<Looking*>(raw));
  looking->Run();
  return nullptr;
}

void StartWithPthread(std::shared_future<void> callOver, std::promise<Seen>& seen) {
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, nullptr, RunLooking, new Looking{callOver, &seen}), 0);
  pthread_detach(thread);
}

}  // namespace

// However it is started, and also once the call that started it has
// returned, a thread the file's code started carries the file's mark ("in a
// thread of its own") and an alternate signal stack; a thread the program
// starts under win::ProgramCode, or outside any call, carries none.
TEST(PluginThreads, AThreadStartedWhileAFilesCodeRunsCarriesItsMarkForItsWholeLife) {
  const struct {
    const char* how;
    Starter start;
    bool inCall;
    bool marked;
  } cases[] = {
      {"pthread_create", StartWithPthread, true, true},
      {"std::thread",
       [](std::shared_future<void> callOver, std::promise<Seen>& seen) {
         std::thread([looking = Looking{callOver, &seen}] { looking.Run(); }).detach();
       },
       true, true},
      {"win::CreateThread",
       [](std::shared_future<void> callOver, std::promise<Seen>& seen) {
         auto* looking = new Looking{callOver, &seen};
         win::HANDLE thread = win::CreateThread(
             [](void* raw) -> win::DWORD {
               std::unique_ptr<Looking>(static_cast<Looking*>(raw))->Run();
               return 0;
             },
             looking);
         ASSERT_NE(thread, nullptr);
         win::CloseHandle(thread);
       },
       true, true},
      {"by a thread the file started",
       [](std::shared_future<void> callOver, std::promise<Seen>& seen) {
         std::thread([callOver, &seen] { StartWithPthread(callOver, seen); }).detach();
       },
       true, true},
      {"by the program, under win::ProgramCode",
       [](std::shared_future<void> callOver, std::promise<Seen>& seen) {
         const win::ProgramCode own;
         StartWithPthread(callOver, seen);
       },
       true, false},
      {"outside any call", StartWithPthread, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    std::promise<void> over;
    std::promise<Seen> seen;
    {
      std::unique_ptr<PluginCode::Call> call;
      if (c.inCall) call = std::make_unique<PluginCode::Call>(TheFile(), Place::kAddServer);
      c.start(over.get_future().share(), seen);
    }
    EXPECT_EQ(PluginCode::Current().file, -1) << "the caller's mark outlived its call";
    over.set_value();
    const Seen got = seen.get_future().get();
    if (c.marked) {
      EXPECT_EQ(got.where.file, TheFile());
      EXPECT_EQ(got.where.place, Place::kOwnThread);
      EXPECT_FALSE(got.stack.ss_flags & SS_DISABLE) << "no alternate signal stack";
    } else {
      EXPECT_EQ(got.where.file, -1);
    }
  }
}

namespace {

enum class End { kReturn, kExit, kCancel };

struct Ending {
  End end;
  std::promise<stack_t> stack;
  std::promise<void> endNow;
};

void* RunToItsEnd(void* raw) {
  auto* ending = static_cast<Ending*>(raw);
  const End end = ending->end;
  std::future<void> endNow = ending->endNow.get_future();
  ending->stack.set_value(Look().stack);
  if (end == End::kCancel)
    for (;;) pause();  // a cancellation point
  endNow.wait();
  if (end == End::kExit) pthread_exit(nullptr);
  return nullptr;
}

// Whether any page of the range is still mapped.
bool Mapped(const stack_t& stack) {
  const long page = sysconf(_SC_PAGESIZE);
  auto* from = reinterpret_cast<char*>(reinterpret_cast<std::uintptr_t>(stack.ss_sp) & ~(page - 1));
  for (char* at = from; at < static_cast<char*>(stack.ss_sp) + stack.ss_size; at += page) {
    unsigned char in = 0;
    if (mincore(at, static_cast<std::size_t>(page), &in) == 0 || errno != ENOMEM) return true;
  }
  return false;
}

}  // namespace

// A marked thread's alternate signal stack is freed when it ends, however
// it ends: its function returns, it calls pthread_exit, it is cancelled.
TEST(PluginThreads, AMarkedThreadsAlternateStackGoesWithItHoweverItEnds) {
  const struct {
    const char* how;
    End end;
  } cases[] = {{"returns", End::kReturn}, {"pthread_exit", End::kExit}, {"cancelled", End::kCancel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Ending ending{c.end, {}, {}};
    std::future<stack_t> stackOf = ending.stack.get_future();
    pthread_t thread;
    {
      PluginCode::Call call(TheFile(), Place::kPing);
      ASSERT_EQ(pthread_create(&thread, nullptr, RunToItsEnd, &ending), 0);
    }
    const stack_t stack = stackOf.get();
    ASSERT_FALSE(stack.ss_flags & SS_DISABLE) << "no alternate signal stack";
    EXPECT_TRUE(Mapped(stack));
    if (c.end == End::kCancel)
      pthread_cancel(thread);
    else
      ending.endNow.set_value();
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    EXPECT_FALSE(Mapped(stack));
  }
}

// What the program makes a thread for, lazily, while a file's call may be
// under way (a plug-in calls it): the thread starts unmarked. A thread the
// file's own code starts in the same call is marked.
TEST(PluginThreads, TheProgramsOwnThreadsStartUnmarkedDuringAFilesCall) {
  rvtest::Handler quiet;
  const win::HWND window = rvtest::MakeHandlerWindow(&quiet);
  ASSERT_NE(window, nullptr);
  AL_Timer timer;
  const win::SOCKET socket = win::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(socket, 0);
  const struct {
    const char* what;
    std::function<void()> start;
    bool marked;
  } cases[] = {
      {"a name lookup", [] { HostLookup::Forget(HostLookup::Start(L"localhost", nullptr, win::WM_USER)); }, false},
      {"the timers' thread", [&] { EXPECT_EQ(timer.Init(60000, window, win::WM_USER, nullptr), RV_OK); }, false},
      {"the sockets' notices",
       [&] { EXPECT_EQ(win::WSAAsyncSelect(socket, window, win::WM_USER, win::FD_READ), 0); }, false},
      {"a sound", [] { win::PlaySoundFile(L"/nonexistent/ravensight-test.wav"); }, false},
      {"a child's reaping",
       [] {
         win::SpawnRequest request;
         request.path = "/bin/true";
         request.argv = {"true"};
         const pid_t child = win::Spawn(request);
         ASSERT_GT(child, 0);
         win::ReapWhenDone(child);
       },
       false},
      {"the file's own", [] { std::thread([] {}).detach(); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PluginThreadStart::Counts before = PluginThreadStart::Started();
    {
      PluginCode::Call call(TheFile(), Place::kCall);
      c.start();
    }
    const PluginThreadStart::Counts after = PluginThreadStart::Started();
    EXPECT_GT(after.started, before.started) << "no thread was started";
    EXPECT_EQ(after.marked - before.marked, c.marked ? 1u : 0u);
  }
  win::WSAAsyncSelect(socket, window, 0, 0);
  win::closesocket(socket);
  win::WaitForSoundChecks();
  win::DestroyWindow(window);
}

namespace {

struct OwnerRun {
  int status = -1;
  std::string out, err;
};

std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// rvtest_threadowner (tests/fixtures/threadowner) on one service, to its end.
OwnerRun RunOwner(const std::string& service, const std::string& mode, const std::filesystem::path& folder) {
  const std::filesystem::path fixtures = std::filesystem::path(win::GetProgramFolder()) / "fixtures";
  const std::string program = (fixtures / "rvtest_threadowner").string(),
                    module = (fixtures / "rvtest_qtservices.so").string(), marks = (folder / "marks").string(),
                    out = (folder / "out").string(), err = (folder / "err").string();
  std::vector<std::string> args = {program, module, service, marks, mode};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  OwnerRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &run.status, 0);
  posix_spawn_file_actions_destroy(&actions);
  run.out = Read(out);
  run.err = Read(err) + Read(marks);
  return run;
}

}  // namespace

// A file's call that is the first to use one of Qt's shared services, each
// in a process of its own: the threads Qt makes for it are the program's
// (their mark none), and the program's own work faulting on one later (a
// task it queues on the global pool, or a signal's handler on the thread)
// blames no file. A thread the file's code starts itself, through Qt or
// not, is the file's.
TEST(PluginThreads, QtsSharedThreadsAreTheProgramsWhoeverFirstNeedsThem) {
  const struct {
    const char* service;
    bool files;
  } cases[] = {
      {"pool", false},   {"image", false},   {"dbus", false},     {"hostinfo", false},
      {"network", false}, {"fsmodel", false}, {"qthread", true}, {"stdthread", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.service);
    TempDir folder("rvthreadowner");
    const OwnerRun look = RunOwner(c.service, "look", folder.Path());
    ASSERT_TRUE(WIFEXITED(look.status) && WEXITSTATUS(look.status) == 0) << look.status << "\n" << look.err;
    std::istringstream lines(look.out);
    int threads = 0;
    for (int thread = 0, mark = 0; lines >> thread >> mark; ++threads)
      EXPECT_EQ(mark, c.files ? 0 : -1) << "thread " << thread;
    EXPECT_GT(threads, 0) << "the call made no thread";
    if (c.files) continue;
    TempDir faulted("rvthreadowner");
    const OwnerRun fault = RunOwner(c.service, "fault", faulted.Path());
    EXPECT_FALSE(WIFEXITED(fault.status) && WEXITSTATUS(fault.status) == 0) << "no fault";
    EXPECT_EQ(fault.err.find(" crashed "), std::string::npos) << fault.err;
    EXPECT_EQ(fault.err.find("\nR\t"), std::string::npos) << fault.err;
  }
}

}  // namespace test_PluginThreads
