// The aux field's context menu, shown and carried out.
#include "status/CStatusDlg.h"

#include "RVServices/RVPluginMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>

void CStatusDlg::CAuxEdit::contextMenuEvent(QContextMenuEvent* event) {
  m_pane->ShowAuxMenu(event->globalPos());
  event->accept();
}

void CStatusDlg::ShowAuxMenu(const QPoint& globalPos) {
  HostMenu items;
  RVPluginMenu pluginMenu;
  unsigned copyId = 0;
  if (!BuildAuxMenu(items, copyId, pluginMenu)) return;
  // What Copy copies is the selection the menu was opened on.
  const QString selected = m_aux->selectedText();
  QMenu menu(m_aux);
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
  QAction* chosen = menu.exec(globalPos);
  const unsigned command = chosen ? chosen->data().toUInt() : 0;
  if (command == 0) return;
  if (command == copyId)
    QApplication::clipboard()->setText(selected);
  else
    pluginMenu.ExecuteMenuAction(command);
}
