// Lives on the GUI thread and drains the layer's queue for it whenever the
// layer posts it a wake-up event; modal Qt loops deliver those events too.
#pragma once

#include <QEvent>
#include <QObject>

namespace win::qt {

class GuiPump : public QObject {
 public:
  static QEvent::Type WakeEvent();

 protected:
  void customEvent(QEvent* event) override;
};

}  // namespace win::qt
