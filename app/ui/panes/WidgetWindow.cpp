/*
 * Ties a native message window to a Qt widget and hands the window's messages to a handler. The
 * constructor registers the window class, creates the window with itself as the creation parameter
 * and binds the widget. WindowProc stores that pointer on WM_NCCREATE and later finds the owner
 * through it. The destructor unbinds the widget, clears the pointer and destroys the window.
 */
#include "panes/WidgetWindow.h"

#include "win/qt/bridge.h"
#include "win/window.h"

namespace {
constexpr const wchar_t* kClassName = L"RVWidgetWindow";
}

WidgetWindow::WidgetWindow(QWidget* widget, Handler handler) : m_handler(std::move(handler)) {
  // A function-local static runs its initializer only on the first construction, so the class is
  // registered once per process.
  static const bool registered = [] {
    win::WNDCLASS wc;
    wc.lpfnWndProc = &WidgetWindow::WindowProc;
    wc.lpszClassName = kClassName;
    win::RegisterClass(&wc);
    return true;
  }();
  (void)registered;
  m_window = win::CreateWindow(kClassName, L"", nullptr, this);
  if (m_window) win::qt::BindWidget(m_window, widget);
}

WidgetWindow::~WidgetWindow() {
  if (!m_window) return;
  win::qt::UnbindWidget(m_window);
  // Cleared before destruction, so any message sent while the window is torn down finds no owner
  // and goes to the default procedure.
  win::SetWindowLongPtr(m_window, win::GWLP_USERDATA, 0);
  win::DestroyWindow(m_window);
}

win::LRESULT WidgetWindow::WindowProc(win::HWND hwnd, win::UINT msg, win::WPARAM wParam, win::LPARAM lParam) {
  if (msg == win::WM_NCCREATE) {
    auto* create = reinterpret_cast<win::CREATESTRUCT*>(lParam);
    win::SetWindowLongPtr(hwnd, win::GWLP_USERDATA, reinterpret_cast<std::intptr_t>(create->lpCreateParams));
    return win::DefWindowProc(hwnd, msg, wParam, lParam);
  }
  auto* self = reinterpret_cast<WidgetWindow*>(win::GetWindowLongPtr(hwnd, win::GWLP_USERDATA));
  // Creation and destruction stay with the layer: the owner is not whole then.
  if (self && self->m_handler && msg != win::WM_CREATE && msg != win::WM_DESTROY && msg != win::WM_NCDESTROY) {
    bool handled = false;
    win::LRESULT result = self->m_handler(msg, wParam, lParam, handled);
    if (handled) return result;
  }
  return win::DefWindowProc(hwnd, msg, wParam, lParam);
}
