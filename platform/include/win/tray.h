// The notification area ("tray"): Shell_NotifyIcon over a replaceable back
// end. The layer keeps the table of icons (one per window and id) and tells
// the back end what changed; the program installs the Qt back end
// (win/qt/tray.h), tests a RecordingTray. A click on an icon becomes the
// icon's callback message, posted to its window with the icon id in wParam
// and the mouse message in lParam. When a tray appears anew, every icon is
// forgotten and the registered message "TaskbarCreated" goes to the windows
// that use the tray, which then add their icons again.
#pragma once

#include "win/types.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win {

constexpr DWORD NIM_ADD = 0x0;
constexpr DWORD NIM_MODIFY = 0x1;
constexpr DWORD NIM_DELETE = 0x2;

constexpr UINT NIF_MESSAGE = 0x1;
constexpr UINT NIF_ICON = 0x2;
constexpr UINT NIF_TIP = 0x4;

constexpr int kTrayTipLength = 64;  // units of szTip, the terminator included

struct NOTIFYICONDATA {
  DWORD cbSize = sizeof(NOTIFYICONDATA);
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uFlags = 0;
  UINT uCallbackMessage = 0;
  HICON hIcon = nullptr;
  wchar_t szTip[kTrayTipLength] = {};
};
// The only size the layer knows; anything else in cbSize is refused.
constexpr DWORD NOTIFYICONDATA_V1_SIZE = sizeof(NOTIFYICONDATA);

// FALSE (GetLastError: ERROR_INVALID_PARAMETER) for a null or wrongly sized
// structure or an unknown message; FALSE for NIM_ADD of an icon that is there
// already (ERROR_ALREADY_EXISTS) or of a dead window
// (ERROR_INVALID_WINDOW_HANDLE), and for
// NIM_MODIFY or NIM_DELETE of one that is not (ERROR_FILE_NOT_FOUND). Only the
// fields named in uFlags are taken; the picture is copied at once, so the
// caller may destroy its icon afterwards. Runs on the GUI thread (a call from
// another thread is sent there and waits).
BOOL Shell_NotifyIcon(DWORD message, const NOTIFYICONDATA* data);

// One icon as the tray shows it.
struct TrayIcon {
  HWND hWnd = nullptr;
  UINT uID = 0;
  UINT uCallbackMessage = 0;  // 0: no callback
  HICON hIcon = nullptr;      // the tray's own copy; valid until the icon changes again
  std::wstring tip;
  DWORD callerThread = 0;  // the thread whose Shell_NotifyIcon made this change
};

// Called one at a time, on the GUI thread when there is one, never under the
// layer's locks. A back end copies the picture during Added and Modified.
class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  virtual void Added(const TrayIcon& icon) = 0;
  virtual void Modified(const TrayIcon& icon) = 0;
  virtual void Deleted(const TrayIcon& icon) = 0;
  // Whether a tray is there now to show the icons.
  virtual bool IsAvailable() const { return true; }
};

// Installs the back end (null: none) with an empty tray: the icons of the
// former one are deleted from it and forgotten. Call on the GUI thread; the
// former back end is released there.
void SetTrayBackend(std::shared_ptr<TrayBackend> backend);

// Whether icons show anywhere now: a back end is installed and has a tray.
// Without one a window that hides itself would leave no way back to it.
bool IsTrayAvailable();

// For back ends: the user clicked an icon. Posts its callback message (when
// it has one) with the id in wParam and mouseMessage (WM_LBUTTONDOWN, ...) in
// lParam to its window.
void TrayIconActivated(HWND hwnd, UINT id, UINT mouseMessage);
// For back ends: a tray has appeared (the shell was started again). Every icon
// is forgotten and "TaskbarCreated" is sent to each live window that has used
// Shell_NotifyIcon (SendMessage on its own thread, posted to others).
void TrayAppeared();
// For back ends: the tray has gone (its panel ended). The icons are kept for
// a tray that comes back; the registered message kTrayGoneMessage goes to the
// windows that have used Shell_NotifyIcon as "TaskbarCreated" does, so that a
// window hidden to the tray can show itself again.
inline constexpr const wchar_t* kTrayGoneMessage = L"TrayGone";
void TrayGone();

// The icons in the tray now, in the order they were added (GUI thread: their
// pictures stay valid until the next change).
std::vector<TrayIcon> GetTrayIcons();

// Test double: records every change with a copy of its picture.
class RecordingTray : public TrayBackend {
 public:
  enum class Change { Added, Modified, Deleted };
  struct Event {
    Change change;
    TrayIcon icon;  // hIcon is gone by now: the picture is in argb
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> argb;  // the picture, empty when there was none
  };

  void Added(const TrayIcon& icon) override;
  void Modified(const TrayIcon& icon) override;
  void Deleted(const TrayIcon& icon) override;
  bool IsAvailable() const override;

  std::vector<Event> Events() const;
  void Clear();
  // What IsAvailable answers (a tray is there by default).
  void SetAvailable(bool available);

 private:
  void record(Change change, const TrayIcon& icon);

  mutable std::mutex m_lock;
  std::vector<Event> m_events;
  bool m_available = true;
};

}  // namespace win
