// A popup menu as the engine builds it (the menu handle of a server's
// context menu); the user interface turns it into its own menu and reports
// the chosen command id back.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct HostMenuItem {
  unsigned int id = 0;
  std::wstring text;
  bool separator = false;
  bool grayed = false;
  bool checked = false;
};

class HostMenu {
 public:
  // At `position`, or at the end when past it (as InsertMenuItem by position).
  void InsertItem(std::size_t position, HostMenuItem item);
  const std::vector<HostMenuItem>& GetItems() const { return m_items; }

 private:
  std::vector<HostMenuItem> m_items;
};
