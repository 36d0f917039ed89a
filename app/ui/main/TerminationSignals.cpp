#include "main/TerminationSignals.h"

#include "win/signalstate.h"
#include "win/shutdown.h"

#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <unistd.h>

namespace {

// Written by the handler (async-signal-safe), read on the GUI thread.
int g_pipe[2] = {-1, -1};

void OnSignal(int) {
  // At once, not when the GUI thread reads the pipe: a load or an import
  // running on it stops at its next server, and network waits give up.
  win::BeginShutdown();
  const char byte = 1;
  if (g_pipe[1] >= 0) {
    ssize_t written = write(g_pipe[1], &byte, 1);
    (void)written;
  }
}

// The handling each had before ours, given back at the end.
struct sigaction g_before[std::size(win::kTerminationSignals)];

void SetHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(win::kTerminationSignals); ++i) {
    const int signal = win::kTerminationSignals[i];
    sigaction(signal, nullptr, &g_before[i]);
    // Started with nohup, or in the background of a shell without job
    // control: the hang-up or the interrupt was meant to pass it by.
    if (signal != SIGTERM && !(g_before[i].sa_flags & SA_SIGINFO) && g_before[i].sa_handler == SIG_IGN) continue;
    sigaction(signal, &action, nullptr);
  }
  // From now on a plug-in that changes this handling (or this thread's mask
  // of the signals, or arms a timer) in any call gets it set back.
  win::KeepSignalHandling();
}

void RestoreHandlers() {
  win::ForgetSignalHandling();
  for (std::size_t i = 0; i < std::size(win::kTerminationSignals); ++i) sigaction(win::kTerminationSignals[i], &g_before[i], nullptr);
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onSignal) : m_onSignal(std::move(onSignal)) {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return;
  }
  m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] {
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    if (m_onSignal) m_onSignal();
  });
  SetHandlers();
}

TerminationSignals::~TerminationSignals() {
  RestoreHandlers();
  m_notifier.reset();
  for (int& fd : g_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}
