// The tray over QSystemTrayIcon: one Qt icon per (window, id) of the layer's
// tray. Create, install (win::SetTrayBackend) and release it on the GUI thread
// while the QApplication exists.
#pragma once

#include "win/tray.h"

#include <QObject>

#include <functional>
#include <map>
#include <utility>

class QSystemTrayIcon;
class QTimer;

namespace win::qt {

class QtTrayBackend : public TrayBackend {
 public:
  // `available` tells whether a tray is there (by default
  // QSystemTrayIcon::isSystemTrayAvailable); it is asked every pollMs
  // milliseconds, and a tray that appears makes the layer send
  // "TaskbarCreated" (win::TrayAppeared), one that goes win::TrayGone's
  // message.
  explicit QtTrayBackend(std::function<bool()> available = {}, int pollMs = 2000);
  ~QtTrayBackend() override;
  QtTrayBackend(const QtTrayBackend&) = delete;
  QtTrayBackend& operator=(const QtTrayBackend&) = delete;

  void Added(const TrayIcon& icon) override;
  void Modified(const TrayIcon& icon) override;
  void Deleted(const TrayIcon& icon) override;
  // Asks `available` now.
  bool IsAvailable() const override;

  // The Qt icon that shows (window, id), or null.
  QSystemTrayIcon* Find(HWND hwnd, UINT id) const;
  // Asks `available` now (the timer does the same).
  void CheckTray();

  // A tip as Qt shows it: text that Qt would read as markup is escaped, so
  // server text always shows as it is.
  static QString TipToQt(const std::wstring& tip);

 private:
  using Key = std::pair<HWND, UINT>;
  void show(QSystemTrayIcon* qicon, const TrayIcon& icon);

  QObject m_context;  // parent of the Qt icons and the timer
  QTimer* m_timer = nullptr;
  std::function<bool()> m_available;
  bool m_wasAvailable = false;
  std::map<Key, QSystemTrayIcon*> m_icons;
};

}  // namespace win::qt
