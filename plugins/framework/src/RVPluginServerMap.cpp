#include "RVFramework/RVPluginServerMap.h"

#include <algorithm>

bool RVPluginServerMap::Insert(const RVHandle& server, RVPluginServerStruct* entry) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_map.emplace(server, entry).second;
}

RVPluginServerStruct* RVPluginServerMap::Find(const RVHandle& server) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_map.find(server);
  return it == m_map.end() ? nullptr : it->second;
}

bool RVPluginServerMap::Erase(const RVHandle& server) {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_map.erase(server) != 0;
}

std::vector<RVPluginServerStruct*> RVPluginServerMap::GetAll() const {
  std::lock_guard<std::mutex> guard(m_lock);
  std::vector<RVPluginServerStruct*> entries;
  entries.reserve(m_map.size());
  for (const auto& [server, entry] : m_map) entries.push_back(entry);
  // In handle order, so that a teardown goes the same way every time.
  std::sort(entries.begin(), entries.end(),
            [](const RVPluginServerStruct* a, const RVPluginServerStruct* b) { return a->handle < b->handle; });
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
