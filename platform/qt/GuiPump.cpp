/*
 * Reserves one Qt event type once and, when that event arrives, drains the layer's pending
 * messages.
 */
#include "GuiPump.h"

#include "win/window.h"

namespace win::qt {

QEvent::Type GuiPump::WakeEvent() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void GuiPump::customEvent(QEvent* event) {
  if (event->type() == WakeEvent()) win::PumpPendingMessages();
}

}  // namespace win::qt
