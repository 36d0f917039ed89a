/*
 * Keeps a capped list of icon copies that it owns: Add and Replace copy the given icon, a null
 * icon stays a null entry, and the destructor destroys each copy left.
 */
#include "plugins/PluginImageList.h"

#include "win/resource.h"

namespace {
win::HICON Copy(win::HICON icon) { return icon ? win::CopyIcon(icon) : nullptr; }
}  // namespace

PluginImageList::PluginImageList(int capacity) : m_capacity(capacity) {
  m_icons.reserve(static_cast<std::size_t>(capacity));
}

PluginImageList::~PluginImageList() {
  for (win::HICON icon : m_icons)
    if (icon) win::DestroyIcon(icon);
}

int PluginImageList::Add(win::HICON icon) {
  // With capacity 3 and three entries, a fourth Add returns -1 and copies nothing.
  if (GetImageCount() >= m_capacity) return -1;
  m_icons.push_back(Copy(icon));
  return GetImageCount() - 1;
}

bool PluginImageList::Replace(int index, win::HICON icon) {
  if (index < 0 || index >= GetImageCount()) return false;
  // The old copy is the list's own, so it is destroyed before being overwritten.
  if (m_icons[static_cast<std::size_t>(index)]) win::DestroyIcon(m_icons[static_cast<std::size_t>(index)]);
  m_icons[static_cast<std::size_t>(index)] = Copy(icon);
  return true;
}

win::HICON PluginImageList::GetIcon(int index) const {
  if (index < 0 || index >= GetImageCount()) return nullptr;
  return m_icons[static_cast<std::size_t>(index)];
}
