// What the fixture plug-ins (tests/fixtures/plugins) record, and the gate
// that their "block" pings wait at. The test program exports the two
// functions they look up: rvtest_plugin_record and rvtest_plugin_block.
#pragma once

#include "support/EventLog.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class PluginRecorder {
 public:
  static PluginRecorder& Get();

  void Record(const std::string& module, const std::string& line);
  // Also appends every line to `log` (null: no more), so that the plug-in's
  // lines and a test double's events share one order.
  void Tee(EventLog* log);
  void Clear();
  // "<module>: <line>" in arrival order.
  std::vector<std::string> Lines() const;
  // The lines of one module file, without the prefix.
  std::vector<std::string> LinesOf(const std::string& module) const;
  // The lines of one module that start with `prefix`.
  std::vector<std::string> LinesOf(const std::string& module, const std::string& prefix) const;

  // "block" pings wait while the gate is closed.
  void CloseGate();
  void OpenGate();
  void Block();
  // True once `count` pings are waiting at the gate.
  bool WaitBlocked(int count, std::chrono::milliseconds timeout);

 private:
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::string> m_lines;
  EventLog* m_tee = nullptr;
  bool m_gateOpen = true;
  int m_blocked = 0;
};
