// A plug-in pane whose window (of the calling thread) records what it is
// sent with RVPN_SHOWSERVER.
#pragma once

#include "support/WindowThread.h"

#include "RVHostApi/IRVPluginPane.h"
#include "RVHostApi/RVPluginMessages.h"

#include <string>
#include <utility>
#include <vector>

class RecordingPane : public IRVPluginPane {
 public:
  RecordingPane()
      : m_handler([this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
          if (m == RVPN_SHOWSERVER) shown.push_back({w, l});
          if (m == kRconUpdated) updated.push_back({w, l});
          return win::DefWindowProc(h, m, w, l);
        }),
        m_window(rvtest::MakeHandlerWindow(&m_handler)) {}
  ~RecordingPane() { win::DestroyWindow(m_window); }
  RecordingPane(const RecordingPane&) = delete;
  RecordingPane& operator=(const RecordingPane&) = delete;

  const std::wstring* GetName() override { return &m_name; }
  int GetButtonMode() override { return 1; }
  win::HWND GetWindow() override { return m_window; }
  bool IsResizable() override { return false; }
  void Prepare() override {}

  // (wParam, lParam) of each RVPN_SHOWSERVER.
  std::vector<std::pair<win::WPARAM, win::LPARAM>> shown;
  // (wParam, lParam) of each RVPN_RCONUPDATED (1224) of a remote-console session.
  static constexpr win::UINT kRconUpdated = 1224;
  std::vector<std::pair<win::WPARAM, win::LPARAM>> updated;

 private:
  std::wstring m_name = L"Pane";
  rvtest::Handler m_handler;
  win::HWND m_window;
};
