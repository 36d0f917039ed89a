/*
 * Builds a modal QMenu from the engine's items, storing each item's id in its action's data, and
 * returns the chosen action's id once exec ends.
 */
#include "panes/HostMenuPopup.h"

#include "plugins/HostMenu.h"

#include <QAction>
#include <QMenu>

unsigned ExecHostMenu(const HostMenu& items, QWidget* owner, const QPoint& globalPos) {
  if (items.GetItems().empty()) return 0;
  QMenu menu(owner);
  for (const HostMenuItem& item : items.GetItems()) {
    if (item.separator) {
      menu.addSeparator();
      continue;
    }
    QAction* action = menu.addAction(QString::fromStdWString(item.text));
    action->setData(item.id);
    action->setEnabled(!item.grayed);
    if (item.checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
  }
  // exec blocks until the menu closes; a dismissal yields a null action, hence 0.
  QAction* chosen = menu.exec(globalPos);
  return chosen ? chosen->data().toUInt() : 0;
}
