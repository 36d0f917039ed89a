/*
 * Keeps the framework's server records keyed by handle, each with a running insertion number.
 * Every member holds one mutex for the whole of its access. Take removes and returns a record in
 * one step, and GetAll copies all records and sorts them by insertion number after unlocking.
 * Clear and Erase only drop pointers, so callers must free what Take or GetAll hand out.
 */
#include "RVFramework/RVPluginServerMap.h"

#include <algorithm>

bool RVPluginServerMap::Insert(const RVHandle& server, RVPluginServerStruct* entry) {
  std::lock_guard<std::mutex> guard(m_lock);
  // A handle already present keeps its first record and returns false. m_added still advances,
  // which only leaves a gap in the numbers.
  return m_map.emplace(server, Slot{entry, m_added++}).second;
}

RVPluginServerStruct* RVPluginServerMap::Find(const RVHandle& server) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_map.find(server);
  return it == m_map.end() ? nullptr : it->second.entry;
}

bool RVPluginServerMap::Erase(const RVHandle& server) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_map.erase(server) != 0;
}

RVPluginServerStruct* RVPluginServerMap::Take(const RVHandle& server) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_map.find(server);
  if (it == m_map.end()) return nullptr;
  RVPluginServerStruct* entry = it->second.entry;
  m_map.erase(it);
  return entry;
}

std::vector<RVPluginServerStruct*> RVPluginServerMap::GetAll() const {
  std::vector<std::pair<unsigned long long, RVPluginServerStruct*>> slots;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    slots.reserve(m_map.size());
    for (const auto& [server, slot] : m_map) slots.emplace_back(slot.added, slot.entry);
  }
  // A teardown goes the same way every time. Sorted by the numbers alone:
  // comparing the handles' texts made tearing down 100,000 servers look at
  // each record over and over.
  std::sort(slots.begin(), slots.end());
  std::vector<RVPluginServerStruct*> entries;
  entries.reserve(slots.size());
  for (const auto& slot : slots) entries.push_back(slot.second);
  return entries;
}

void RVPluginServerMap::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_map.clear();
}

bool RVPluginServerMap::IsEmpty() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_map.empty();
}
