/*
 * A thin animated strip: a 600-pixel gradient image is built once, a GUI-thread timer moves the
 * offset one step every kStepMs, and each paint scales a 200-pixel slice at that offset to the
 * widget's full size.
 */
#include "main/ProgressStrip.h"

#include <QPainter>

namespace {

// 600 x 2 pixels: a soft light band on a quiet ground, repeated so that any
// 200-pixel window of the first 400 positions looks alike.
QImage MakePattern() {
  QImage image(600, 2, QImage::Format_RGB32);
  const QColor ground(196, 208, 228);
  const QColor light(40, 90, 190);
  for (int x = 0; x < 600; ++x) {
    const int phase = x % 200;
    // A triangle over each 200-pixel period, squared for a soft peak: phase 0 gives the ground
    // colour, phase 100 gives the full light colour, and phase 50 gives t = 0.25.
    const double d = phase < 100 ? phase / 100.0 : (200 - phase) / 100.0;
    const double t = d * d;
    const QColor c(int(ground.red() + (light.red() - ground.red()) * t),
                   int(ground.green() + (light.green() - ground.green()) * t),
                   int(ground.blue() + (light.blue() - ground.blue()) * t));
    image.setPixel(x, 0, c.rgb());
    image.setPixel(x, 1, c.rgb());
  }
  return image;
}

}  // namespace

ProgressStrip::ProgressStrip(QWidget* parent) : QWidget(parent), m_pattern(MakePattern()) {
  setFixedHeight(5);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_timer.setInterval(kStepMs);
  QObject::connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
}

void ProgressStrip::Start() {
  if (!m_timer.isActive()) m_timer.start();
}

void ProgressStrip::Stop() { m_timer.stop(); }

void ProgressStrip::Step() {
  m_pos = (m_pos + 1) % kPositions;
  update();
}

void ProgressStrip::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // m_pos stays below 400, so the slice ends at pixel 599 at most, inside the image.
  painter.drawImage(QRect(0, 0, width(), height()), m_pattern, QRect(m_pos, 0, 200, 2));
}
