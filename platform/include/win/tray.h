// The notification area ("tray"): Shell_NotifyIcon over a replaceable back
// end. The layer keeps the table of icons (one per window and id) and tells
// the back end what changed; the program installs the Qt back end
// (win/qt/tray.h), tests a RecordingTray. A click on an icon becomes the
// icon's callback message, posted to its window with the icon id in wParam
// and the mouse message in lParam. When a tray appears anew, every icon is
// forgotten and the registered message "TaskbarCreated" goes to the windows
// that use the tray, which then add their icons again.
//
// win/tray.h emulates Shell_NotifyIcon (NIM_ADD, NIM_MODIFY, NIM_DELETE;
// NIF_MESSAGE, NIF_ICON, NIF_TIP; a 64-unit tip) over a replaceable back end.
//
// - The table. The layer keeps the icons, one per window and id, in the order
//   they were added, and tells the back end (TrayBackend: Added, Modified,
//   Deleted) what changed. NIM_ADD of an icon that is there already
//   (ERROR_ALREADY_EXISTS) or of a dead window, and NIM_MODIFY or NIM_DELETE of
//   one that is not (ERROR_FILE_NOT_FOUND), fail and reach no back end. cbSize
//   must be NOTIFYICONDATA_V1_SIZE, the size of our own structure. Only the
//   fields named in uFlags are taken. Icons of a destroyed window go at the
//   next call. A call costs the same however many icons there are: icons are
//   found by window and id, and the windows are asked after only when one was
//   destroyed since the last call (the window table counts its removals), each
//   window once.
// - Pictures are copied when given (CopyIcon), as the shell does: the caller
//   may destroy its icon at once, and a change without NIF_ICON keeps the copy.
//   A back end converts the picture during the call.
// - Threads. Every call runs on the GUI thread (CallOnGuiThread; a call from a
//   worker waits for it), so the back end sees the changes in order. The back
//   end is called without the layer's lock held.
// - Clicks. A back end reports a click with TrayIconActivated(hwnd, id, mouse
//   message); the layer posts the icon's callback message to its window with
//   the id in wParam and the mouse message in lParam (nothing for an icon added
//   without NIF_MESSAGE). The Qt back end reports a click as WM_LBUTTONDOWN +
//   WM_LBUTTONUP, a double click as WM_LBUTTONDBLCLK + WM_LBUTTONUP, the
//   context click as WM_RBUTTONDOWN + WM_RBUTTONUP, the middle button as
//   WM_MBUTTONDOWN + WM_MBUTTONUP.
// - "TaskbarCreated". A back end that sees a tray appear calls TrayAppeared().
//   As after a restart of the shell, every icon is forgotten (and deleted from
//   the back end), then the registered message "TaskbarCreated" goes to every
//   live window that has called Shell_NotifyIcon: sent to windows of the
//   calling thread, posted to the others (the GUI thread never waits for a
//   worker here). Those windows add their icons again. Windows sends the
//   message to every top-level window; our windows have no such notion, and the
//   ones that use the tray are the ones that need it.
// - A tray that goes. TrayGone() (the Qt back end calls it when the tray it saw
//   is no longer there) keeps the icons and tells the same windows, in the same
//   way, with the registered message kTrayGoneMessage ("TrayGone"; Windows has
//   none): a window hidden to the tray shows itself, since nothing else could
//   bring it back.
// - Back ends. SetTrayBackend (on the GUI thread) installs one with an empty
//   tray. win::qt::QtTrayBackend shows each icon as a QSystemTrayIcon (an icon
//   without a picture gets a transparent one, so it keeps its place) and asks
//   every 2 s whether a tray is there (QSystemTrayIcon::isSystemTrayAvailable);
//   a tray that appears (at start-up of the desktop, or after its panel
//   restarted) gives TrayAppeared(), one that goes TrayGone(). A tip that Qt
//   would read as markup is escaped, so server text shows as it is.
//   RecordingTray (tests) records every change with a copy of its picture and
//   the thread whose call made it; SetAvailable makes it a desktop without a
//   tray.
// - Is there a tray? IsTrayAvailable() asks the installed back end now
//   (TrayBackend::IsAvailable; the Qt one asks the same as its poll): false
//   without a back end. A window that would hide itself to the tray asks it
//   first, since without a tray no icon brings it back.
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
