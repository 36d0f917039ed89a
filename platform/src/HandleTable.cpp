/*
 * Hands out HANDLE values from a counter that starts at 0x1004 and steps by 4, and maps each one
 * to its shared kernel object under the table's own mutex. Each object carries a count of handle
 * references: AddRef raises it, and Close lowers it and erases the entry at zero. Find returns a
 * shared_ptr copy, so the caller keeps the object alive after the lock is released.
 */
#include "HandleTable.h"

namespace win::detail {

HandleTable& HandleTable::Get() {
  // Never destroyed: threads still running at exit may use it.
  static auto* table = new HandleTable;
  return *table;
}

HANDLE HandleTable::Insert(std::shared_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> guard(m_lock);
  // The handles run 0x1004, 0x1008, and so on; the counter only grows, so an id is never handed
  // out twice.
  std::uintptr_t id = m_next;
  m_next += 4;
  m_objects.emplace(id, std::move(object));
  return reinterpret_cast<HANDLE>(id);
}

std::shared_ptr<KernelObject> HandleTable::Find(HANDLE handle) const {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == m_objects.end() ? nullptr : it->second;
}

// `kind` is const, so it is read here without the object's lock.
std::shared_ptr<KernelObject> HandleTable::Find(HANDLE handle, ObjectKind kind) const {
  auto object = Find(handle);
  return object && object->kind == kind ? object : nullptr;
}

bool HandleTable::AddRef(HANDLE handle) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == m_objects.end()) return false;
  ++it->second->handleRefs;
  return true;
}

bool HandleTable::Close(HANDLE handle) {
  // `last` is declared before the guard, so it is destroyed after the guard unlocks, and the
  // object's destructor never runs under the table lock.
  std::shared_ptr<KernelObject> last;  // freed after the lock
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_objects.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == m_objects.end()) return false;
  if (--it->second->handleRefs == 0) {
    last = std::move(it->second);
    m_objects.erase(it);
  }
  return true;
}

}  // namespace win::detail
