// A window of the calling thread that keeps the messages it gets from
// WM_USER up (tray callbacks, "TaskbarCreated"), and the tray icon data
// naming it.
#pragma once

#include "support/WindowThread.h"
#include "win/tray.h"
#include "win/window.h"

#include <cwchar>
#include <vector>

namespace rvtest {

class TrayWindow {
 public:
  struct Got {
    win::UINT msg;
    win::WPARAM wParam;
    win::LPARAM lParam;
  };

  TrayWindow() {
    m_handler = [this](win::HWND h, win::UINT msg, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
      if (msg >= win::WM_USER) got.push_back({msg, w, l});
      return win::DefWindowProc(h, msg, w, l);
    };
    hwnd = MakeHandlerWindow(&m_handler);
  }
  ~TrayWindow() { win::DestroyWindow(hwnd); }
  TrayWindow(const TrayWindow&) = delete;
  TrayWindow& operator=(const TrayWindow&) = delete;

  // Icon id of this window; its callback message is WM_USER + id.
  win::NOTIFYICONDATA Icon(win::UINT id, win::UINT flags, const wchar_t* tip = L"",
                           win::HICON picture = nullptr) const {
    win::NOTIFYICONDATA d;
    d.hWnd = hwnd;
    d.uID = id;
    d.uFlags = flags;
    d.uCallbackMessage = win::WM_USER + id;
    d.hIcon = picture;
    std::wcsncpy(d.szTip, tip, win::kTrayTipLength);
    return d;
  }

  win::HWND hwnd = nullptr;
  std::vector<Got> got;

 private:
  Handler m_handler;
};

}  // namespace rvtest
