/*
 * Records each tray change (added, modified or deleted) as an Event holding a copy of the icon,
 * plus its size and ARGB pixels when they can be read. One mutex guards the event list and the
 * availability flag, so Events hands back a copy taken under that lock.
 */
#include "win/resource.h"
#include "win/tray.h"

namespace win {

void RecordingTray::Added(const TrayIcon& icon) { record(Change::Added, icon); }
void RecordingTray::Modified(const TrayIcon& icon) { record(Change::Modified, icon); }
void RecordingTray::Deleted(const TrayIcon& icon) { record(Change::Deleted, icon); }

void RecordingTray::record(Change change, const TrayIcon& icon) {
  Event event;
  event.change = change;
  event.icon = icon;
  IconData data;
  // Deleted icons, and icons whose data cannot be read, leave the size and pixels unset.
  if (change != Change::Deleted && icon.hIcon && GetIconData(icon.hIcon, data)) {
    event.width = data.width;
    event.height = data.height;
    // Copies width × height pixels, counted in size_t. For example, a 32×32 icon copies 1024
    // values.
    if (data.argb)
      event.argb.assign(data.argb, data.argb + std::size_t(data.width) * std::size_t(data.height));
  }
  // Only the append is locked, so reading the icon's data never holds up other callers.
  std::lock_guard<std::mutex> guard(m_lock);
  m_events.push_back(std::move(event));
}

std::vector<RecordingTray::Event> RecordingTray::Events() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_events;
}

void RecordingTray::Clear() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_events.clear();
}

bool RecordingTray::IsAvailable() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_available;
}

void RecordingTray::SetAvailable(bool available) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_available = available;
}

}  // namespace win
