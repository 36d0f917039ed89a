// The program's signal handling, kept and set back: each kind of change a
// module's code may make is found, named and undone, a timer the process
// had before it was kept is left alone, and nothing is done while none is
// kept.
#include "win/signalstate.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <functional>
#include <string>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_signalstate {

namespace {

// Handler does nothing; it is installed so that restored handling can be told apart from the
// default.
void Handler(int) {}

// Passing a null set with SIG_BLOCK changes nothing and only reads the calling thread's mask.
bool Blocked(int signal) {
  sigset_t mask;
  sigemptyset(&mask);
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// A timer counts as armed while its remaining time is nonzero.
bool Armed(int which) {
  struct itimerval value {};
  getitimer(which, &value);
  return value.it_value.tv_sec != 0 || value.it_value.tv_usec != 0;
}

// The current action is read first, so only the flags change and the handler is kept.
void SetFlags(int signal, int flags) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  action.sa_flags |= flags;
  sigaction(signal, &action, nullptr);
}

// An hour-long POSIX timer stays pending for the whole test, so it exists when the handling is
// checked.
timer_t MakeTimer() {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = SIGALRM;
  timer_t timer{};
  timer_create(CLOCK_MONOTONIC, &event, &timer);
  itimerspec in{};
  in.it_value.tv_sec = 3600;
  timer_settime(timer, 0, &in, nullptr);
  return timer;
}

// timer_gettime fails once the timer has been deleted, which is how a removed timer is detected.
bool TimerLives(timer_t timer) {
  itimerspec now{};
  return timer_gettime(timer, &now) == 0;
}

class SignalStateTest : public testing::Test {
 protected:
  // Handler is installed on each termination signal, and the earlier actions are saved, before the
  // handling is kept, so the kept state is Handler with SA_RESTART.
  void SetUp() override {
    struct sigaction action {};
    action.sa_handler = Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(win::kTerminationSignals); ++i)
      sigaction(win::kTerminationSignals[i], &action, &m_before[i]);
    win::KeepSignalHandling();
  }
  // Forgetting first keeps the restore of the saved actions from being counted as a change; the
  // final take clears any recorded change before the next test.
  void TearDown() override {
    win::ForgetSignalHandling();
    for (std::size_t i = 0; i < std::size(win::kTerminationSignals); ++i)
      sigaction(win::kTerminationSignals[i], &m_before[i], nullptr);
    win::TakeSignalHandlingChange();
  }

 private:
  struct sigaction m_before[std::size(win::kTerminationSignals)] = {};
};

// For each case, the change is made, and RestoreSignalHandling must report it, name it through
// both LastSignalHandlingChange and TakeSignalHandlingChange, and put the state back. A second
// restore then finds nothing to do.
TEST_F(SignalStateTest, EachKindOfChangeIsSetBackAndNamed) {
  timer_t made{};
  struct Case {
    const char* change;
    std::function<void()> make;
    std::function<bool()> setBack;
  };
  const Case cases[] = {
      {"it changed the handling of SIGINT", [] { SetFlags(SIGINT, SA_RESETHAND); },
       [] {
         struct sigaction now {};
         sigaction(SIGINT, nullptr, &now);
         return now.sa_handler == Handler && !(now.sa_flags & SA_RESETHAND);
       }},
      {"it changed the handling of SIGHUP", [] { signal(SIGHUP, SIG_IGN); },
       [] {
         struct sigaction now {};
         sigaction(SIGHUP, nullptr, &now);
         return now.sa_handler == Handler;
       }},
      {"it blocked SIGTERM on the thread that called it",
       [] {
         sigset_t term;
         sigemptyset(&term);
         sigaddset(&term, SIGTERM);
         pthread_sigmask(SIG_BLOCK, &term, nullptr);
       },
       [] { return !Blocked(SIGTERM); }},
      {"it armed a timer (alarm or setitimer)", [] { alarm(3600); }, [] { return !Armed(ITIMER_REAL); }},
      {"it armed a timer (setitimer)",
       [] {
         struct itimerval value {};
         value.it_value.tv_sec = 3600;
         setitimer(ITIMER_VIRTUAL, &value, nullptr);
       },
       [] { return !Armed(ITIMER_VIRTUAL); }},
      {"it made a timer (timer_create)", [&made] { made = MakeTimer(); }, [&made] { return !TimerLives(made); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    c.make();
    EXPECT_TRUE(win::RestoreSignalHandling());
    EXPECT_EQ(win::LastSignalHandlingChange(), c.change);
    EXPECT_EQ(win::TakeSignalHandlingChange(), c.change);
    EXPECT_TRUE(c.setBack());
    EXPECT_FALSE(win::RestoreSignalHandling()) << "set back once is enough";
  }
}

// What the process had when the handling was kept is the program's own.
TEST_F(SignalStateTest, ATimerThatWasThereWhenKeptIsLeftAlone) {
  // The timer is made between forgetting and keeping, so it is part of the kept state and must
  // survive a restore.
  win::ForgetSignalHandling();
  const timer_t own = MakeTimer();
  win::KeepSignalHandling();
  EXPECT_FALSE(win::RestoreSignalHandling());
  EXPECT_TRUE(TimerLives(own));
  timer_delete(own);
}

TEST_F(SignalStateTest, NothingIsSetBackWhileNoneIsKept) {
  win::ForgetSignalHandling();
  // With nothing kept, the ignored SIGTERM must stay ignored and no change is recorded.
  signal(SIGTERM, SIG_IGN);
  EXPECT_FALSE(win::RestoreSignalHandling());
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  EXPECT_EQ(win::TakeSignalHandlingChange(), "");
}

}  // namespace
}  // namespace test_signalstate
