// SIGTERM, SIGINT and SIGHUP turned into a call on the GUI thread, so that a
// session that ends, a Ctrl+C or a closed terminal closes the program in
// order instead of killing it; the handler begins the shutdown at once, so a
// start-up under way stops at its next step. An interrupt or hang-up ignored
// from the start (nohup, a shell's background job) stays ignored. While it
// lives, a plug-in that changes this handling gets it set back (see
// win/signalstate.h). One instance at a time; the handling from before
// returns with its destruction.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> onSignal);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  std::function<void()> m_onSignal;
  std::unique_ptr<QSocketNotifier> m_notifier;
};
