// A plug-in's servers by handle (the handle's bytes, so handles that differ
// only in case are two keys). The GUI thread inserts and erases while ping
// workers look servers up, so every operation takes the map's lock; the
// records themselves are not guarded by it.
#pragma once

#include "RVFramework/RVPluginServerStruct.h"

#include <mutex>
#include <unordered_map>
#include <vector>

class RVPluginServerMap {
 public:
  // False, and the map unchanged, when the handle is a key already.
  bool Insert(const RVHandle& server, RVPluginServerStruct* entry);
  // The record stored under exactly that handle, or null.
  RVPluginServerStruct* Find(const RVHandle& server) const;
  bool Erase(const RVHandle& server);
  // Takes the record out of the map and returns it (null when there is
  // none): one look-up where Find and Erase make two.
  RVPluginServerStruct* Take(const RVHandle& server);
  // Every record in the order the servers were added (a snapshot).
  std::vector<RVPluginServerStruct*> GetAll() const;
  void Clear();
  bool IsEmpty() const;

 private:
  struct Slot {
    RVPluginServerStruct* entry;
    unsigned long long added;
  };
  mutable std::mutex m_lock;
  std::unordered_map<RVHandle, Slot> m_map;
  unsigned long long m_added = 0;
};
