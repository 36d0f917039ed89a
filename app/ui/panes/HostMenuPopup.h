// Shows a context menu that the engine built (HostMenu) as a Qt popup and
// gives back the command the user chose.
#pragma once

class HostMenu;
class QPoint;
class QWidget;

// The chosen item's id; 0 when the menu was dismissed or has no items (an
// empty menu is not shown).
unsigned ExecHostMenu(const HostMenu& items, QWidget* owner, const QPoint& globalPos);
