/*
 * Makes and destroys the Admin pane and the players-list command registry, and fills the players
 * list's context menu. CreateAdminPane builds the pane, then makes the registry once, and only
 * when commands are given. DestroyAdminPane destroys the registry before the pane. FillServerMenu
 * passes the menu to the registry when one exists.
 */
#include "admin/AdminPaneHooks.h"

#include "RVFramework/RVPluginPaneHolder.h"
#include "RVServices/RVResult.h"
#include "admin/CRCONAdminTabDlg.h"
#include "admin/UserMenuActionHelper.h"

namespace admin {

namespace {
RVPluginPaneHolder<CRCONAdminTabDlg> adminPane;
}

int CreateAdminPane(SessionOf sessionOf, std::span<const PlayerCommandSpec> commands) {
  // A failed Create counts as out of memory only when CanHavePane holds; otherwise the hook goes
  // on without a pane.
  if (!adminPane.Create(sessionOf) && adminPane.CanHavePane()) return RV_OUT_OF_MEMORY;
  // A plug-in without players-list commands registers nothing.
  if (commands.empty() || UserMenuActionHelper::HasInstance()) return 1;
  UserMenuActionHelper* helper = UserMenuActionHelper::GetInstance();
  helper->SetSessionOf(sessionOf);
  // Commands past kMaxCommands are dropped by AddCommand, so at most 9 get menu items.
  for (const PlayerCommandSpec& command : commands) helper->AddCommand(command.text, command.commandTemplate);
  return 1;
}

int DestroyAdminPane() {
  UserMenuActionHelper::DestroyInstance();
  adminPane.Destroy();
  return 1;
}

int FillServerMenu(RVPluginServerStruct* entry, IRVPluginMenu* menu) {
  // Without commands the players list's menu gets nothing, and that is all.
  if (!UserMenuActionHelper::HasInstance())
    return menu && menu->GetMenuType() == IRVPluginMenu::RV_MENU_USERS ? 1 : 0;
  return UserMenuActionHelper::GetInstance()->FillMenu(entry, menu);
}

}  // namespace admin
