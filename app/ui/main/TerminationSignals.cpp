#include "main/TerminationSignals.h"

#include "win/shutdown.h"

#include <csignal>
#include <fcntl.h>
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

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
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
  SetHandler(OnSignal);
}

TerminationSignals::~TerminationSignals() {
  SetHandler(SIG_DFL);
  m_notifier.reset();
  for (int& fd : g_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}
