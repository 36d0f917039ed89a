/*
 * Keeps a menu's items as owned pointers paired with sequential command ids, each item tagged with
 * whichever server struct was set before it was added. ExecuteMenuAction finds an id by linear
 * search and calls that item's callback with its server, the menu type and the context.
 */
#include "RVServices/RVPluginMenu.h"

#include <new>

RVPluginMenu::RVPluginMenu() = default;

RVPluginMenu::~RVPluginMenu() {
  for (auto& item : m_items) delete item.second;
}

IRVPluginMenu::RVMenuType RVPluginMenu::GetMenuType() const { return m_type; }

IRVPluginMenu::IRVMenuContext* RVPluginMenu::GetMenuContext() const { return m_context; }

RVRESULT RVPluginMenu::AddMenuItem(std::wstring text, RVMenuItemCallback callback,
                                   unsigned int flags) {
  try {
    auto* item = new MenuItem{std::move(text), callback, flags, m_currentServer};
    try {
      m_items.emplace_back(m_nextId, item);
    } catch (...) {
      delete item;
      throw;
    }
  } catch (const std::bad_alloc&) {
    return RV_OUT_OF_MEMORY;
  }
  // The id advances only after the item is stored, so a failed add uses none.
  ++m_nextId;
  return RV_OK;
}

const RVPluginMenu::MenuItems& RVPluginMenu::GetMenuItems() const { return m_items; }

RVRESULT RVPluginMenu::SetMenuType(RVMenuType type) {
  m_type = type;
  return RV_OK;
}

RVRESULT RVPluginMenu::SetMenuContext(IRVMenuContext* context) {
  m_context = context;
  return RV_OK;
}

RVRESULT RVPluginMenu::SetCurrentPluginServerStruct(RVPluginServerStruct* server) {
  m_currentServer = server;
  return RV_OK;
}

RVRESULT RVPluginMenu::ExecuteMenuAction(unsigned int commandId) {
  for (const auto& [id, item] : m_items) {
    if (id != commandId) continue;
    // A matched id without a callback gives RV_NOT_INITIALIZED; an unknown id gives RV_FAIL.
    if (!item->callback) return RV_NOT_INITIALIZED;
    item->callback(item->server, m_type, m_context);
    return RV_OK;
  }
  return RV_FAIL;
}
