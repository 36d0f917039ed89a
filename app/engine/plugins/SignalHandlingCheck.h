// Wraps one call into a plug-in, on the thread that makes it: when the call
// returns (or throws) the program's signal handling is set back
// (win/signalstate.h) and, the first time for that plug-in, what it changed
// is reported under "Plugin Error". Several plug-ins' calls may run at once
// on their own threads; what one of them changed of the process is found by
// whichever check comes first.
//
// Every call is checked: the load, init, set-up, capabilities, the servers'
// add, ping, unmonitored call and release, the teardown and unload; the removal
// of every server at the end is checked once, after each plug-in's run of
// removals (Batch). What is set back: a handler or its flags, those signals
// blocked on that thread, an interval timer or a POSIX timer the call made is
// ended (the program arms none). So a termination is honoured whatever a
// plug-in did to a thread's mask, and a second SIGTERM is never the one that
// kills. The plug-in is reported once ("... changed how Ravensight handles a
// request to end ...", with what it changed) and stays loaded.
#pragma once

#include <atomic>
#include <memory>
#include <string>

class SignalHandlingCheck {
 public:
  // One per host object. Shared with the calls in flight: a worker given up
  // on may return from the plug-in after its host object is gone.
  struct Plugin {
    explicit Plugin(std::wstring file) : fileName(std::move(file)) {}
    const std::wstring fileName;
    std::atomic<bool> reported{false};
  };

  explicit SignalHandlingCheck(std::shared_ptr<Plugin> plugin);
  ~SignalHandlingCheck();
  SignalHandlingCheck(const SignalHandlingCheck&) = delete;
  SignalHandlingCheck& operator=(const SignalHandlingCheck&) = delete;

  // The report's text (tests find it by its start).
  static std::wstring ReportText(const std::wstring& fileName, const std::string& change);
  // How many looks the checks made on this thread took, a Batch's calls
  // one in all (for tests).
  static unsigned long Looks();

  class Batch;

 private:
  std::shared_ptr<Plugin> m_plugin;
  unsigned long m_restoresBefore;
  bool m_inBatch;
};

// While one lives, the calls into its plug-in made on this thread are
// checked once, as it ends, instead of each after itself: a look costs
// about eight system calls, which the end's removal of 100,000 servers
// felt. Calls into other plug-ins are still checked each.
class SignalHandlingCheck::Batch {
 public:
  explicit Batch(std::shared_ptr<Plugin> plugin);
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

 private:
  SignalHandlingCheck m_check;
  const Plugin* m_outer;
};
