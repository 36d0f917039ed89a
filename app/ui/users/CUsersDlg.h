// The Users pane: the players (or messages) of the selected server as its
// plug-in reported them in the last query, a mark on each row whose name
// matched a buddy, and a right-click menu filled by the server's plug-in.
//
// The menu is an RVPluginMenu of type RV_MENU_USERS whose context is a
// MenuRowColStruct: the clicked row and column (both -1 off the cells) and
// the clicked row's cells as the list showed them when the menu opened. The
// plug-in adds its items (Kick, Ban ...) through its context-menu hook; the
// chosen one runs through RVPluginMenu::ExecuteMenuAction with that context.
//
// Icon 103 on every row, 123 on a row whose name matched a buddy (the engine's
// CheckBuddies sets the row's icon flag after a query). FillPluginMenu asks the
// plug-in (RVPM_CONTEXTMENU; "No Options" when it does not answer 1) and
// ExecHostMenu (panes/HostMenuPopup, shared with the Status pane) shows the
// items. A refresh may replace the rows while the menu is open: a command acts
// on the cells it was given, not on the row that the index names by the time it
// runs.
#pragma once

#include "panes/RVTablePane.h"

#include <QIcon>

class HostMenu;
class MenuRowColStruct;
class RVPluginMenu;

class CUsersDlg final : public RVTablePane {
 public:
  static constexpr int kTemplateId = 110;
  static constexpr int kList = 1043;
  static constexpr int kPlayerIcon = 103;
  static constexpr int kBuddyIcon = 123;

  explicit CUsersDlg(IMainWindow* main);

  // The menu for a click at a point of the list's viewport: the context is
  // filled from the cell there, the plug-in's items (or "No Options") go
  // into `items`. False when there is no server or plug-in to ask.
  bool BuildUsersMenu(const QPoint& point, HostMenu& items, RVPluginMenu& pluginMenu, MenuRowColStruct& context);

 protected:
  void ChooseTable(RuntimeServerData& data) override;
  const QIcon* RowIcon(bool buddy) const override { return buddy ? &m_buddyIcon : &m_playerIcon; }

 private:
  void ShowUsersMenu(const QPoint& point);

  QIcon m_playerIcon;
  QIcon m_buddyIcon;
};
