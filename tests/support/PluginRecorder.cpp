/*
 * Collects lines from fixture plug-ins in one process-wide recorder and lets tests hold plug-in
 * threads at a gate. All state sits under one mutex. The condition variable wakes threads waiting
 * in Block when the gate opens, and wakes WaitBlocked when another thread starts blocking.
 */
#include "support/PluginRecorder.h"

PluginRecorder& PluginRecorder::Get() {
  static PluginRecorder recorder;
  return recorder;
}

void PluginRecorder::Record(const std::string& module, const std::string& line) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.push_back(module + ": " + line);
  // Copied to the tee under the same lock, so the tee gets lines in the order of m_lines.
  if (m_tee) m_tee->Add(m_lines.back());
}

void PluginRecorder::Tee(EventLog* log) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_tee = log;
}

void PluginRecorder::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_lines.clear();
}

std::vector<std::string> PluginRecorder::Lines() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_lines;
}

std::vector<std::string> PluginRecorder::LinesOf(const std::string& module) const {
  return LinesOf(module, "");
}

std::vector<std::string> PluginRecorder::LinesOf(const std::string& module, const std::string& prefix) const {
  const std::string head = module + ": ";
  std::vector<std::string> lines;
  // Filters a copy, so the lock is not held meanwhile. Module "ping" and prefix "sent" turn "ping:
  // sent 1" into "sent 1"; an empty prefix keeps every line of the module.
  for (const std::string& line : Lines())
    if (line.compare(0, head.size(), head) == 0 && line.compare(head.size(), prefix.size(), prefix) == 0)
      lines.push_back(line.substr(head.size()));
  return lines;
}

void PluginRecorder::CloseGate() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_gateOpen = false;
}

void PluginRecorder::OpenGate() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_gateOpen = true;
  m_changed.notify_all();
}

void PluginRecorder::Block() {
  std::unique_lock<std::mutex> lock(m_lock);
  ++m_blocked;
  // Wakes WaitBlocked before waiting; the count stays raised until the gate opens.
  m_changed.notify_all();
  m_changed.wait(lock, [this] { return m_gateOpen; });
  --m_blocked;
}

bool PluginRecorder::WaitBlocked(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_lock);
  // True once at least count threads wait in Block; false when the time-out passes first.
  return m_changed.wait_for(lock, timeout, [&] { return m_blocked >= count; });
}

// Unmangled and exported, so the plug-ins can find these by name.
extern "C" __attribute__((visibility("default"))) void rvtest_plugin_record(const char* module, const char* line) {
  PluginRecorder::Get().Record(module, line);
}

extern "C" __attribute__((visibility("default"))) void rvtest_plugin_block() { PluginRecorder::Get().Block(); }
