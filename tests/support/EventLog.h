// A thread-safe list of event names that test doubles append to.
#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

// Each method takes the lock, so test doubles may append from any thread while a test reads.
class EventLog {
 public:
  void Add(const std::string& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(event);
  }
  // Returns a copy, so callers can go through it while other threads keep appending.
  std::vector<std::string> Events() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events;
  }
  int Count(const std::string& event) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
  }
  void Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.clear();
  }

 private:
  // mutable so that the const readers can lock it.
  mutable std::mutex m_lock;
  std::vector<std::string> m_events;
};
