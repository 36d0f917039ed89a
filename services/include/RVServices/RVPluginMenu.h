// The host's implementation of a plug-in context menu. Command ids start at 1
// in every menu; each item remembers the server record that was current when
// it was added, and ExecuteMenuAction calls its callback with that record.
// The menu owns its items and cannot be copied.
#pragma once

#include "RVServices/IRVPluginMenu.h"
#include "RVServices/RVExport.h"

#include <utility>
#include <vector>

class RVSERVICES_API RVPluginMenu : public IRVPluginMenu {
 public:
  struct MenuItem {
    std::wstring text;
    RVMenuItemCallback callback = nullptr;
    unsigned int flags = 0;
    RVPluginServerStruct* server = nullptr;
  };
  using MenuItems = std::vector<std::pair<unsigned int, MenuItem*>>;

  RVPluginMenu();
  RVPluginMenu(const RVPluginMenu&) = delete;
  RVPluginMenu& operator=(const RVPluginMenu&) = delete;
  ~RVPluginMenu() override;

  RVMenuType GetMenuType() const override;
  IRVMenuContext* GetMenuContext() const override;
  RVRESULT AddMenuItem(std::wstring text, RVMenuItemCallback callback,
                       unsigned int flags) override;
  virtual const MenuItems& GetMenuItems() const;

  RVRESULT SetMenuType(RVMenuType type);
  // Not owned: the caller keeps the context alive as long as the menu.
  RVRESULT SetMenuContext(IRVMenuContext* context);
  RVRESULT SetCurrentPluginServerStruct(RVPluginServerStruct* server);
  // RV_OK after the callback ran, RV_NOT_INITIALIZED for an item without one,
  // RV_FAIL when no item has the id.
  RVRESULT ExecuteMenuAction(unsigned int commandId);

 private:
  IRVMenuContext* m_context = nullptr;
  RVMenuType m_type = RV_MENU_NONE;
  unsigned int m_nextId = 1;
  RVPluginServerStruct* m_currentServer = nullptr;
  MenuItems m_items;
};
