// The aux field's context menu, shown and carried out.
#include "status/CStatusDlg.h"

#include "RVServices/RVPluginMenu.h"
#include "panes/HostMenuPopup.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>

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
  const unsigned command = ExecHostMenu(items, m_aux, globalPos);
  if (command == 0) return;
  if (command == copyId)
    QApplication::clipboard()->setText(selected);
  else
    pluginMenu.ExecuteMenuAction(command);
}
