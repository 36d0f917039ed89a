/*
 * Keeps a popup menu's items in a vector and clamps each insert position to its end.
 */
#include "plugins/HostMenu.h"

#include <algorithm>

void HostMenu::InsertItem(std::size_t position, HostMenuItem item) {
  position = std::min(position, m_items.size());
  m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(position), std::move(item));
}
