// The message window of a visible widget: a window of the GUI thread whose
// messages go to a handler and which is bound to the widget (BindWidget), so
// that code holding the HWND (a parent, an owner, a sender, the host showing
// a plug-in's pane) reaches the widget. The program's panes and the plug-ins'
// panes and dialogs all own one.
#pragma once

#include "win/types.h"

#include <functional>

class QWidget;

namespace win::qt {

class WidgetWindow {
 public:
  // Sets `handled` when it answered; otherwise DefWindowProc runs.
  using Handler = std::function<LRESULT(UINT, WPARAM, LPARAM, bool& handled)>;

  WidgetWindow(QWidget* widget, Handler handler);
  // Destroys the window; nothing reaches the handler any more.
  ~WidgetWindow();
  WidgetWindow(const WidgetWindow&) = delete;
  WidgetWindow& operator=(const WidgetWindow&) = delete;

  HWND Get() const { return m_window; }

 private:
  static LRESULT WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  Handler m_handler;
  HWND m_window = nullptr;
};

}  // namespace win::qt
