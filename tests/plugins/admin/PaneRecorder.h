// A message window standing in for the Admin pane: counts RVPN_RCONUPDATED
// and keeps its parameters.
#pragma once

#include "admin/IRCONData.h"
#include "win/module.h"
#include "win/window.h"

class PaneRecorder {
 public:
  int updates = 0;
  win::WPARAM lastRecord = 0;
  win::LPARAM lastFlag = 0;

  PaneRecorder() {
    win::WNDCLASS wc;
    wc.lpfnWndProc = &PaneRecorder::Proc;
    wc.hInstance = win::GetModuleFromAddress(reinterpret_cast<const void*>(&PaneRecorder::Proc));
    wc.lpszClassName = L"PaneRecorder";
    win::RegisterClass(&wc);
    // The recorder's own address goes in as the creation parameter; Proc files it in the window's
    // user data on WM_NCCREATE.
    hwnd = win::CreateWindow(L"PaneRecorder", L"", wc.hInstance, this);
  }
  ~PaneRecorder() { win::DestroyWindow(hwnd); }
  // Copies are refused because the window's user data points at this object and the destructor
  // destroys the window.
  PaneRecorder(const PaneRecorder&) = delete;
  PaneRecorder& operator=(const PaneRecorder&) = delete;

  win::HWND hwnd = nullptr;

 private:
  static win::LRESULT Proc(win::HWND h, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
    if (msg == win::WM_NCCREATE)
      win::SetWindowLongPtr(h, win::GWLP_USERDATA,
                            reinterpret_cast<std::intptr_t>(
                                reinterpret_cast<win::CREATESTRUCT*>(lParam)->lpCreateParams));
    // Messages that arrive before WM_NCCREATE find no user data, so self is null and they go to
    // DefWindowProc.
    auto* self = reinterpret_cast<PaneRecorder*>(win::GetWindowLongPtr(h, win::GWLP_USERDATA));
    if (self && msg == RVPN_RCONUPDATED) {
      ++self->updates;
      self->lastRecord = wParam;
      self->lastFlag = lParam;
      return 0;
    }
    return win::DefWindowProc(h, msg, wParam, lParam);
  }
};
