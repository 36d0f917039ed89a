/*
 * Draws the banner text itself so that its font follows the control's height.
 */
#include "main/BannerLabel.h"

#include <QFontMetrics>
#include <QPainter>

BannerLabel::BannerLabel(QWidget* parent) : QWidget(parent) {
  setMinimumHeight(22);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BannerLabel::SetText(const QString& text) {
  // Unchanged text skips the repaint.
  if (text == m_text) return;
  m_text = text;
  update();
}

void BannerLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), palette().window());
  QFont font("Tahoma");
  font.setStyleHint(QFont::SansSerif);
  // The font fills the height less 4 pixels, never under 8: a 22-pixel banner draws 18-pixel text.
  font.setPixelSize(qMax(8, height() - 4));
  painter.setFont(font);
  painter.setPen(palette().windowText().color());
  const QString shown = QFontMetrics(font).elidedText(m_text, Qt::ElideRight, width());
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}
