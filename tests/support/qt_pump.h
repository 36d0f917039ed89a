// Runs the Qt event loop (which also drains the layer's GUI queue) until a
// condition holds or the time is up.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <functional>

inline bool QtPumpUntil(const std::function<bool()>& until, int timeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!until()) {
    if (t.elapsed() > timeoutMs) return until();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(1);
  }
  return true;
}
