#include "admin/AdminPaneHooks.h"

#include "RVFramework/RVPluginModule.h"
#include "RVServices/RVResult.h"
#include "admin/CRCONAdminTabDlg.h"
#include "admin/UserMenuActionHelper.h"

#include <QApplication>

#include <new>

namespace admin {

namespace {
CRCONAdminTabDlg* adminPane = nullptr;
}

int CreateAdminPane(SessionOf sessionOf, std::span<const PlayerCommandSpec> commands) {
  // A host without widgets (a command-line tool) shows no panes.
  if (!adminPane && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    adminPane = new (std::nothrow) CRCONAdminTabDlg(sessionOf);
    if (!adminPane) return RV_OUT_OF_MEMORY;
    pluginPane = adminPane;
  }
  if (UserMenuActionHelper::HasInstance()) return 1;
  UserMenuActionHelper* helper = UserMenuActionHelper::GetInstance();
  helper->SetSessionOf(sessionOf);
  for (const PlayerCommandSpec& command : commands) helper->AddCommand(command.text, command.commandTemplate);
  return 1;
}

int DestroyAdminPane() {
  UserMenuActionHelper::DestroyInstance();
  if (pluginPane == adminPane) pluginPane = nullptr;
  delete adminPane;
  adminPane = nullptr;
  return 1;
}

int FillServerMenu(RVPluginServerStruct* entry, IRVPluginMenu* menu) {
  // Without commands the players list's menu gets nothing, and that is all.
  if (!UserMenuActionHelper::HasInstance())
    return menu && menu->GetMenuType() == IRVPluginMenu::RV_MENU_USERS ? 1 : 0;
  return UserMenuActionHelper::GetInstance()->FillMenu(entry, menu);
}

}  // namespace admin
