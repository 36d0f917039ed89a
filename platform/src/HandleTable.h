// HANDLE values of kernel objects: numbers from a counter, never reused, so
// a closed handle fails cleanly instead of reaching a new object. The table
// has a lock of its own, taken by each call and never held while anything
// else is locked or called.
#pragma once

#include "KernelObject.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace win::detail {

class HandleTable {
 public:
  static HandleTable& Get();

  HANDLE Insert(std::shared_ptr<KernelObject> object);
  // Null for an unknown or closed handle.
  std::shared_ptr<KernelObject> Find(HANDLE handle) const;
  // As Find, but null also when the object is of another kind.
  std::shared_ptr<KernelObject> Find(HANDLE handle, ObjectKind kind) const;
  bool AddRef(HANDLE handle);
  // Drops one reference; the last one removes the handle. The object itself
  // lives on while a waiter or its thread still holds it.
  bool Close(HANDLE handle);

 private:
  mutable std::mutex m_lock;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> m_objects;
  std::uintptr_t m_next = 0x1004;
};

}  // namespace win::detail
