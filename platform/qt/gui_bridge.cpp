// The GUI thread's queue drained from the Qt loop, and windows bound to widgets.
#include "win/qt/bridge.h"

#include "GuiPump.h"
#include "win/window.h"

#include <QCoreApplication>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace win::qt {

namespace {

// The wake hook runs on any thread; it reaches the pump only through this,
// so that removing the bridge cannot leave a hook posting to a deleted object.
struct WakeTarget {
  std::mutex lock;
  GuiPump* pump = nullptr;
};

std::shared_ptr<WakeTarget> g_target;  // used on the GUI thread only

std::mutex g_bindingsLock;
std::unordered_map<HWND, QPointer<QWidget>> g_bindings;

}  // namespace

void InstallGuiBridge() {
  if (g_target) RemoveGuiBridge();
  win::SetGuiThread();
  auto target = std::make_shared<WakeTarget>();
  target->pump = new GuiPump;
  g_target = target;
  win::SetThreadWakeHook([target] {
    std::lock_guard<std::mutex> guard(target->lock);
    if (target->pump) QCoreApplication::postEvent(target->pump, new QEvent(GuiPump::WakeEvent()));
  });
}

void RemoveGuiBridge() {
  if (!g_target) return;
  win::SetThreadWakeHook(nullptr);
  GuiPump* pump;
  {
    std::lock_guard<std::mutex> guard(g_target->lock);
    pump = g_target->pump;
    g_target->pump = nullptr;
  }
  delete pump;
  g_target.reset();
  // What was queued meanwhile still runs while the application exists.
  win::PumpPendingMessages();
  win::ClearGuiThread();
}

bool IsQueueWake(const QEvent* event) { return event && event->type() == GuiPump::WakeEvent(); }

bool IsUserInput(const QEvent* event) {
  switch (event->type()) {
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    default:
      return event->isInputEvent();
  }
}

bool IsTrayIcon(const QWidget* widget) { return widget && widget->inherits("QSystemTrayIconSys"); }

void BindWidget(HWND hwnd, QWidget* widget) {
  if (!hwnd) return;
  std::lock_guard<std::mutex> guard(g_bindingsLock);
  if (widget)
    g_bindings[hwnd] = widget;
  else
    g_bindings.erase(hwnd);
}

void UnbindWidget(HWND hwnd) {
  std::lock_guard<std::mutex> guard(g_bindingsLock);
  g_bindings.erase(hwnd);
}

QWidget* WidgetFromWindow(HWND hwnd) {
  if (!hwnd) return nullptr;
  const bool alive = win::IsWindow(hwnd);
  std::lock_guard<std::mutex> guard(g_bindingsLock);
  auto it = g_bindings.find(hwnd);
  if (it == g_bindings.end()) return nullptr;
  // Handles are never reused, so a binding of a dead window can only be stale.
  if (!alive || !it->second) {
    g_bindings.erase(it);
    return nullptr;
  }
  return it->second.data();
}

}  // namespace win::qt
