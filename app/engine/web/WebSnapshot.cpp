/*
 * Linear scans of tables: by ID, and the first whose ID is not usersTableId; null when none
 * matches.
 */
#include "web/WebJob.h"

const RVTable* WebSnapshot::Find(const std::wstring& id) const {
  for (const auto& table : tables)
    if (table->GetID() == id) return table.get();
  return nullptr;
}

const RVTable* WebSnapshot::FirstOtherTable() const {
  for (const auto& table : tables)
    if (table->GetID() != usersTableId) return table.get();
  return nullptr;
}
