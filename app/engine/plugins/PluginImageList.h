// The 16 by 16 icons of the plug-ins as the server tree shows them: a fixed
// number of entries, each an icon copy owned by the list (null when there
// was no icon to copy).
#pragma once

#include "win/types.h"

#include <vector>

class PluginImageList {
 public:
  static constexpr int kIconSize = 16;

  explicit PluginImageList(int capacity);
  ~PluginImageList();
  PluginImageList(const PluginImageList&) = delete;
  PluginImageList& operator=(const PluginImageList&) = delete;

  // Appends a copy; -1 when the list is full.
  int Add(win::HICON icon);
  // Puts a copy in place of entry `index`; false for an index not in use.
  bool Replace(int index, win::HICON icon);
  int GetImageCount() const { return static_cast<int>(m_icons.size()); }
  win::HICON GetIcon(int index) const;

 private:
  int m_capacity;
  std::vector<win::HICON> m_icons;
};
