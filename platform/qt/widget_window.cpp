/*
 * Creates a hidden layer window for a widget, binds that window to the widget, and routes the
 * window's messages to a handler. The window procedure reaches the owning object through the
 * creation parameter, which it stores in the window's user data on WM_NCCREATE.
 */
#include "win/qt/widget_window.h"

#include "win/qt/bridge.h"
#include "win/window.h"

namespace win::qt {

namespace {
constexpr const wchar_t* kClassName = L"RVWidgetWindow";
}

WidgetWindow::WidgetWindow(QWidget* widget, Handler handler) : m_handler(std::move(handler)) {
  // The class is registered only on the first construction.
  static const bool registered = [] {
    WNDCLASS wc;
    wc.lpfnWndProc = &WidgetWindow::WindowProc;
    wc.lpszClassName = kClassName;
    RegisterClass(&wc);
    return true;
  }();
  (void)registered;
  m_window = CreateWindow(kClassName, L"", nullptr, this);
  if (m_window) BindWidget(m_window, widget);
}

WidgetWindow::~WidgetWindow() {
  if (!m_window) return;
  UnbindWidget(m_window);
  // Clearing the user data first makes messages sent during DestroyWindow fall to DefWindowProc
  // instead of reaching this object.
  SetWindowLongPtr(m_window, GWLP_USERDATA, 0);
  DestroyWindow(m_window);
}

LRESULT WidgetWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCT*>(lParam);
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<std::intptr_t>(create->lpCreateParams));
    return DefWindowProc(hwnd, msg, wParam, lParam);
  }
  auto* self = reinterpret_cast<WidgetWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  // Creation and destruction stay with the layer: the owner is not whole then.
  if (self && self->m_handler && msg != WM_CREATE && msg != WM_DESTROY && msg != WM_NCDESTROY) {
    bool handled = false;
    LRESULT result = self->m_handler(msg, wParam, lParam, handled);
    if (handled) return result;
  }
  return DefWindowProc(hwnd, msg, wParam, lParam);
}

}  // namespace win::qt
