// The process's shutdown request: a wait of win::poll gives up when it comes,
// also one that has already begun, and waits work again once it is ended.
#include "win/shutdown.h"
#include "win/types.h"
#include "win/winsock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Shutdown : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, m_pair), 0); }
  void TearDown() override {
    win::EndShutdown();
    close(m_pair[0]);
    close(m_pair[1]);
  }
  int m_pair[2] = {-1, -1};
};

}  // namespace

TEST_F(Shutdown, AWaitThatHasBegunGivesUpAndLaterOnesAtOnce) {
  // Nothing will ever arrive: only the request ends the wait.
  auto waiting = std::async(std::launch::async, [this] {
    pollfd entry{m_pair[0], POLLIN, 0};
    const int ready = win::poll(&entry, 1, -1);
    return std::make_pair(ready, ready < 0 ? errno : 0);
  });
  win::BeginShutdown();
  const auto [ready, error] = waiting.get();
  EXPECT_EQ(ready, -1);
  EXPECT_EQ(error, ECANCELED);
  EXPECT_TRUE(win::IsShuttingDown());

  // Also with data waiting, and with a time-out of 0.
  ASSERT_EQ(write(m_pair[1], "x", 1), 1);
  pollfd entry{m_pair[0], POLLIN, 0};
  win::SetLastError(0);
  EXPECT_EQ(win::poll(&entry, 1, 0), -1);
  EXPECT_EQ(errno, ECANCELED);
  EXPECT_EQ(win::GetLastError(), static_cast<win::DWORD>(win::WSAEINTR));
  EXPECT_EQ(win::WSAErrorFromErrno(ECANCELED), win::WSAEINTR);
  win::BeginShutdown();  // a second request changes nothing

  win::EndShutdown();
  EXPECT_FALSE(win::IsShuttingDown());
  entry.revents = 0;
  EXPECT_EQ(win::poll(&entry, 1, 1000), 1);
  EXPECT_TRUE(entry.revents & POLLIN);
  // Nothing to read: the time-out ends the wait as poll's does.
  pollfd other{m_pair[1], POLLIN, 0};
  EXPECT_EQ(win::poll(&other, 1, 10), 0);
}

TEST_F(Shutdown, ManyDescriptorsKeepTheirOwnResults) {
  // More than the wrapper keeps on its stack.
  pollfd entries[12];
  for (pollfd& entry : entries) entry = pollfd{m_pair[0], POLLOUT, 0};
  entries[11] = pollfd{m_pair[0], POLLIN, 0};
  EXPECT_EQ(win::poll(entries, 12, 0), 11);
  for (int i = 0; i < 11; ++i) EXPECT_TRUE(entries[i].revents & POLLOUT) << i;
  EXPECT_EQ(entries[11].revents, 0);
}

namespace {

constexpr char kNote[] = "the note of a quit past its bound\n";
constexpr char kDone[] = "the quit's work done\n";

struct QuitEnded {
  std::string said;  // what the process wrote: the note, kDone, or both
  int status = -1;   // its exit status, -1 when it did not exit
};

// A process of its own (the deadline ends it) runs `quit` with the deadline
// started (never a shutdown request: its descriptor is this process's too); kDone is written once QuitDone returned, and the process then holds
// as a process's end held by plug-in code would: only the deadline ends it.
QuitEnded RunQuit(std::chrono::milliseconds bound, const std::function<void()>& quit) {
  int out[2];
  if (pipe(out) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    dup2(out[1], STDERR_FILENO);
    alarm(60);  // a deadline that never comes fails the case, not the run
    win::EndShutdown();
    win::StartQuitDeadline(bound, kNote);
    quit();
    for (;;) pause();
  }
  close(out[1]);
  QuitEnded ended;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;)
    if (got > 0) ended.said.append(buffer, static_cast<std::size_t>(got));
    else if (errno != EINTR) break;
  close(out[0]);
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) ended.status = WEXITSTATUS(status);
  // The arm's descriptor is shared with the child: this process's is left
  // as it was.
  win::EndShutdown();
  return ended;
}

void SayDone() {
  win::QuitDone();
  [[maybe_unused]] ssize_t written = write(STDERR_FILENO, kDone, sizeof kDone - 1);
}

}  // namespace

// The deadline's note says that the quit did not end within its bound: it
// is written only where the quit's work was not done when the bound ran
// out, and the process ends at the deadline either way (what is left of it
// may hang). Each order is made by events, not by the clock: the work done
// before the quit's bound began (a termination signal during the process's
// end), and work that never ends; then the work made to end at the very
// moment of the deadline, where either may come first but the note and
// the done work never both.
TEST(QuitDeadline, TheNoteIsWrittenOnlyForAQuitWhoseWorkWasNotDoneWithinItsBound) {
  const std::string note = kNote, done = kDone;
  {
    SCOPED_TRACE("done, then the deadline armed");
    const QuitEnded ended = RunQuit(std::chrono::milliseconds(20), [] {
      SayDone();
      win::ArmQuitDeadline();
    });
    EXPECT_EQ(ended.said, done);
    EXPECT_EQ(ended.status, 0);
  }
  {
    SCOPED_TRACE("never done");
    const QuitEnded ended = RunQuit(std::chrono::milliseconds(20), [] { win::ArmQuitDeadline(); });
    EXPECT_EQ(ended.said, note);
    EXPECT_EQ(ended.status, 0);
  }
  int noted = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE("done at the deadline's moment, try " + std::to_string(i));
    constexpr std::chrono::milliseconds bound(5);
    const QuitEnded ended = RunQuit(bound, [bound] {
      timespec at{};
      clock_gettime(CLOCK_MONOTONIC, &at);
      win::ArmQuitDeadline();
      at.tv_nsec += std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
      if (at.tv_nsec >= 1000000000) {
        ++at.tv_sec;
        at.tv_nsec -= 1000000000;
      }
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
      }
      SayDone();
    });
    EXPECT_TRUE(ended.said == done || ended.said == note) << ended.said;
    EXPECT_EQ(ended.status, 0);
    noted += ended.said == note;
  }
  RecordProperty("notes at the deadline's moment", noted);
}
