/*
 * Shows the users table of the server the pane follows and builds a right-click menu from that
 * server's plug-in. The list's context-menu signal leads to ShowUsersMenu, which fills the menu
 * through BuildUsersMenu, shows it and runs the chosen command.
 */
#include "users/CUsersDlg.h"

#include "RVServices/MenuRowColStruct.h"
#include "RVServices/RVPluginMenu.h"
#include "data/RuntimeServerData.h"
#include "panes/HostMenuPopup.h"
#include "panes/ReportList.h"
#include "panes/ServerAccess.h"
#include "plugins/FillPluginMenu.h"
#include "plugins/HostMenu.h"
#include "plugins/ServerPlugin.h"
#include "win/qt/bridge.h"
#include "win/resource.h"

namespace {

// A failed load gives an empty QIcon instead of a null handle.
QIcon ProgramIcon(int id) {
  win::HICON icon = win::LoadIcon(nullptr, id);
  return icon ? win::qt::ToQIcon(icon) : QIcon();
}

}  // namespace

CUsersDlg::CUsersDlg(IMainWindow* main)
    : RVTablePane(main, L"Users", Traits{kTemplateId, 1, true, RV_PANEOWNER_SERVERLIST, true}, kList),
      m_playerIcon(ProgramIcon(kPlayerIcon)),
      m_buddyIcon(ProgramIcon(kBuddyIcon)) {
  List()->setIconSize(QSize(16, 16));
  List()->setContextMenuPolicy(Qt::CustomContextMenu);
  // The point arrives in the list's viewport coordinates and is mapped to the screen only when the
  // menu is shown.
  connect(List(), &QWidget::customContextMenuRequested, this, [this](const QPoint& point) { ShowUsersMenu(point); });
}

void CUsersDlg::ChooseTable(RuntimeServerData& data) { m_tableId = data.GetUsersTableId(); }

bool CUsersDlg::BuildUsersMenu(const QPoint& point, HostMenu& items, RVPluginMenu& pluginMenu,
                               MenuRowColStruct& context) {
  ServerPlugin* plugin = PluginOf(m_server.get());
  if (!plugin) return false;
  List()->HitTest(point, context.row, context.col);
  context.cells = List()->RowCells(context.row);
  pluginMenu.SetMenuType(IRVPluginMenu::RV_MENU_USERS);
  pluginMenu.SetMenuContext(&context);
  // The handle is copied to a local because FillPluginMenu takes its address.
  RVHandle handle = m_server->handle;
  // Only a return of 1 from FillPluginMenu counts as a menu to show; any other value leaves
  // ShowUsersMenu showing nothing.
  return FillPluginMenu(&items, plugin, &handle, &pluginMenu) == 1;
}

void CUsersDlg::ShowUsersMenu(const QPoint& point) {
  HostMenu items;
  RVPluginMenu pluginMenu;
  // The plug-in menu keeps a pointer to this context, so all three objects live on this frame
  // until the command has run.
  MenuRowColStruct context;
  if (!BuildUsersMenu(point, items, pluginMenu, context)) return;
  const unsigned command = ExecHostMenu(items, this, List()->viewport()->mapToGlobal(point));
  // Zero means no item was chosen.
  if (command != 0) pluginMenu.ExecuteMenuAction(command);
}
