// SIGTERM and SIGINT turned into a call on the GUI thread, so that a session
// that ends or a Ctrl+C in a terminal closes the program in order instead of
// killing it. One instance at a time; the default handling returns with its
// destruction.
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
