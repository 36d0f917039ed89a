#include "admin/AdminPaneHooks.h"

#include "RVFramework/RVPluginModule.h"
#include "RVServices/RVResult.h"
#include "admin/CRCONAdminTabDlg.h"
#include "admin/UserMenuActionHelper.h"

#include <QApplication>
#include <QPointer>

#include <new>

namespace admin {

namespace {
// The host makes the pane a child of its main window, and a main window
// deleted before the plug-in's teardown takes the pane with it.
QPointer<CRCONAdminTabDlg> adminPane;
}

int CreateAdminPane(SessionOf sessionOf, std::span<const PlayerCommandSpec> commands) {
  // A host without widgets (a command-line tool) shows no panes.
  if (!adminPane && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    auto* pane = new (std::nothrow) CRCONAdminTabDlg(sessionOf);
    if (!pane) return RV_OUT_OF_MEMORY;
    adminPane = pane;
    pluginPane = pane;
  }
  if (UserMenuActionHelper::HasInstance()) return 1;
  UserMenuActionHelper* helper = UserMenuActionHelper::GetInstance();
  helper->SetSessionOf(sessionOf);
  for (const PlayerCommandSpec& command : commands) helper->AddCommand(command.text, command.commandTemplate);
  return 1;
}

int DestroyAdminPane() {
  UserMenuActionHelper::DestroyInstance();
  pluginPane = nullptr;
  delete adminPane.data();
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
