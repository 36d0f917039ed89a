// SIGTERM, SIGINT and SIGHUP begin the shutdown in the handler itself (a
// start-up under way stops at its next step) and reach the GUI thread; an
// interrupt or hang-up ignored from the start stays ignored; while the
// handling lives, a plug-in's change to it is set back; its end gives the
// handling from before back.
#include "main/TerminationSignals.h"
#include "win/signalstate.h"
#include "win/shutdown.h"

#include <QApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

bool Handled(int signal) {
  struct sigaction now {};
  sigaction(signal, nullptr, &now);
  return !(now.sa_flags & SA_SIGINFO) && now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN;
}

// Handles the GUI thread's events until `done` holds or a minute passed.
template <typename Done>
bool ProcessUntil(Done done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 60000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  return done();
}

TEST(TerminationSignals, EachSignalBeginsTheShutdownAtOnceAndReachesTheGuiThread) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::signal(signal, SIG_DFL);  // not ignored by whoever started the tests
    int calls = 0;
    {
      TerminationSignals termination([&calls] { ++calls; });
      EXPECT_TRUE(Handled(signal));
      raise(signal);
      EXPECT_TRUE(win::IsShuttingDown());
      EXPECT_TRUE(ProcessUntil([&calls] { return calls == 1; }));
    }
    win::EndShutdown();
    EXPECT_FALSE(Handled(signal)) << "the default handling did not come back";
  }
}

TEST(TerminationSignals, AnInterruptOrHangUpIgnoredFromTheStartStaysIgnored) {
  for (int signal : {SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::signal(signal, SIG_IGN);
    {
      TerminationSignals termination([] {});
      struct sigaction now {};
      sigaction(signal, nullptr, &now);
      EXPECT_EQ(now.sa_handler, SIG_IGN);
      EXPECT_TRUE(Handled(SIGTERM));
    }
    struct sigaction after {};
    sigaction(signal, nullptr, &after);
    EXPECT_EQ(after.sa_handler, SIG_IGN);
    std::signal(signal, SIG_DFL);
  }
}

// What a plug-in's init did (it ran outside a load): set back by the
// restore that follows it, and nothing once the handling has ended.
TEST(TerminationSignals, AChangeMadeWhileItLivesIsSetBack) {
  {
    TerminationSignals termination([] {});
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_DFL);
    EXPECT_TRUE(win::RestoreSignalHandling());
    EXPECT_TRUE(Handled(SIGTERM));
    EXPECT_TRUE(Handled(SIGHUP));
    EXPECT_FALSE(win::RestoreSignalHandling());
  }
  std::signal(SIGTERM, SIG_IGN);
  EXPECT_FALSE(win::RestoreSignalHandling());
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
  std::signal(SIGTERM, SIG_DFL);
}

// A plug-in's call that added SA_RESETHAND to the program's handler and
// blocked SIGTERM on its thread: once the check after the call has set both
// back, two terminations 2 ms apart are both handled, and neither is
// the one that kills.
TEST(TerminationSignals, TwoTerminationsInARowAfterAPluginsChangeAreBothHandled) {
  std::signal(SIGTERM, SIG_DFL);
  int calls = 0;
  {
    TerminationSignals termination([&calls] { ++calls; });
    struct sigaction action {};
    sigaction(SIGTERM, nullptr, &action);
    action.sa_flags |= SA_RESETHAND;
    sigaction(SIGTERM, &action, nullptr);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    EXPECT_TRUE(win::RestoreSignalHandling());
    EXPECT_EQ(win::LastSignalHandlingChange(), "it changed the handling of SIGTERM");
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGTERM), 0);
    raise(SIGTERM);
    usleep(2000);
    raise(SIGTERM);
    EXPECT_TRUE(Handled(SIGTERM));
    EXPECT_TRUE(ProcessUntil([&calls] { return calls >= 1; }));
  }
  win::EndShutdown();
}

}  // namespace
