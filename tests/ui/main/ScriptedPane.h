// A host pane for main-window tests: a widget with its own message window
// that records the pane messages it is sent and can answer RVPN_SERVERCHANGED
// by marking itself dirty, as a pane that loads its values carelessly would.
#pragma once

#include "panes/IRVPane.h"
#include "panes/PaneMessages.h"
#include "support/WindowThread.h"
#include "win/qt/bridge.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class ScriptedPane : public IRVPane {
 public:
  ScriptedPane(std::wstring name, int buttonMode, bool resizable, win::HWND mainWindow = nullptr)
      : m_name(std::move(name)),
        m_buttonMode(buttonMode),
        m_resizable(resizable),
        m_main(mainWindow),
        m_handler([this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) -> win::LRESULT {
          if (m == RVPN_SERVERCHANGED || m == RVPN_APPLY || m == RVPN_RESET || m == RVPN_BUSYCHANGED) {
            received.push_back({m, l});
            if (m == RVPN_SERVERCHANGED && dirtyOnShow && m_main) {
              win::SendMessage(m_main, RVHM_APPLYENABLE, 1, 0);
              win::SendMessage(m_main, RVHM_RESETENABLE, 1, 0);
            }
            return 0;
          }
          return win::DefWindowProc(h, m, w, l);
        }),
        m_window(rvtest::MakeHandlerWindow(&m_handler)) {
    win::qt::BindWidget(m_window, widget);
  }
  ~ScriptedPane() {
    win::qt::UnbindWidget(m_window);
    win::DestroyWindow(m_window);
    delete widget.data();
  }
  ScriptedPane(const ScriptedPane&) = delete;
  ScriptedPane& operator=(const ScriptedPane&) = delete;

  const std::wstring* GetName() override { return &m_name; }
  int GetButtonMode() override { return m_buttonMode; }
  win::HWND GetWindow() override { return m_window; }
  bool IsResizable() override { return m_resizable; }
  void Prepare() override {}
  void SetTitle(const std::wstring& title) override { m_name = title; }
  int GetOwnerKind() override { return RV_PANEOWNER_HOST; }

  // The messages (number, lParam) the pane's window got.
  std::vector<std::pair<win::UINT, win::LPARAM>> received;
  std::vector<win::UINT> Numbers() const {
    std::vector<win::UINT> numbers;
    for (const auto& r : received) numbers.push_back(r.first);
    return numbers;
  }
  bool dirtyOnShow = false;
  QPointer<QWidget> widget = new QWidget;

 private:
  std::wstring m_name;
  int m_buttonMode;
  bool m_resizable;
  win::HWND m_main;
  rvtest::Handler m_handler;
  win::HWND m_window;
};
