// A window standing in for the host's main window of a plug-in pane: keeps
// the state of Apply and Reset as the pane's enable messages leave it, and
// every such message in order.
#pragma once

#include "RVHostApi/RVPluginMessages.h"
#include "support/WindowThread.h"

#include <utility>
#include <vector>

class PluginHostRecorder {
 public:
  PluginHostRecorder()
      : m_handler([this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
          if (m == RVHM_PLUGINAPPLYENABLE || m == RVHM_PLUGINRESETENABLE) {
            (m == RVHM_PLUGINAPPLYENABLE ? applyEnabled : resetEnabled) = w != 0;
            received.push_back({m, w});
            return 0;
          }
          return win::DefWindowProc(h, m, w, l);
        }),
        hwnd(rvtest::MakeHandlerWindow(&m_handler)) {}
  ~PluginHostRecorder() { win::DestroyWindow(hwnd); }
  PluginHostRecorder(const PluginHostRecorder&) = delete;
  PluginHostRecorder& operator=(const PluginHostRecorder&) = delete;

  // Both buttons enabled, as one dirty mark leaves them.
  bool Dirty() const { return applyEnabled && resetEnabled; }

  bool applyEnabled = false;
  bool resetEnabled = false;
  std::vector<std::pair<win::UINT, win::WPARAM>> received;

 private:
  rvtest::Handler m_handler;

 public:
  win::HWND hwnd;
};
