#include "admin/AdminServer.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"

namespace admin {

// Holds a server by its handle rather than by pointer: Get looks the handle up in the server map
// on each call, so an unset or removed server yields null.
void ServerRef::Set(const RVPluginServerStruct* entry) {
  m_set = entry != nullptr;
  m_handle = entry ? entry->handle : RVHandle();
}

RVPluginServerStruct* ServerRef::Get() const { return m_set ? GetServerMap().Find(m_handle) : nullptr; }

bool ServerRef::Is(const RVPluginServerStruct* entry) const {
  return m_set && entry && entry->handle == m_handle;
}

}  // namespace admin
