// The message window of a visible widget: a window of the GUI thread whose
// messages go to a handler and which is bound to the widget, so that code
// holding the HWND (a parent, an owner, a sender) reaches the widget.
#pragma once

#include "win/types.h"

#include <functional>

class QWidget;

class WidgetWindow {
 public:
  // Sets `handled` when it answered; otherwise DefWindowProc runs.
  using Handler = std::function<win::LRESULT(win::UINT, win::WPARAM, win::LPARAM, bool& handled)>;

  WidgetWindow(QWidget* widget, Handler handler);
  // Destroys the window; nothing reaches the handler any more.
  ~WidgetWindow();
  WidgetWindow(const WidgetWindow&) = delete;
  WidgetWindow& operator=(const WidgetWindow&) = delete;

  win::HWND Get() const { return m_window; }

 private:
  static win::LRESULT WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

  Handler m_handler;
  win::HWND m_window = nullptr;
};
