/*
 * Builds the About pane from a picture and some text. The picture is painted once into a pixmap
 * when the pane is made, then drawn over most of the pane on each paint. A right-aligned version
 * label sits at the top, and a stretch pushes three centred text lines to the bottom. The labels
 * are made transparent so the picture shows through behind them.
 */
#include "about/CAboutDlg.h"

#include "panes/PaneWidgets.h"

#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Lets the picture painted by the pane show behind the label, and fixes the text to black so it
// stays readable on the light gradient.
QLabel* Transparent(QLabel* label) {
  label->setAttribute(Qt::WA_TranslucentBackground);
  label->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
  return label;
}

}  // namespace

CAboutDlg::CAboutDlg(IMainWindow* main)
    : RVHostPane(main, L"About", Traits{kTemplateId, 1, false, RV_PANEOWNER_HOST, false}),
      m_picture(DrawPicture()) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 16, 16, 16);
  m_version = Named(Transparent(new QLabel(QString::fromStdWString(ProgramString(109)))), kVersion);
  m_version->setAlignment(Qt::AlignRight);
  layout->addWidget(m_version);
  layout->addStretch(1);
  for (const char* line : {"Ravensight for Linux", "Written by the Ravensight developers",
                           "Refer to the Info pane for credits, and support information."}) {
    QLabel* label = Transparent(new QLabel(QString::fromUtf8(line)));
    label->setAlignment(Qt::AlignHCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
}

CAboutDlg::~CAboutDlg() = default;

// Only the exact design size gets the unscaled 287x210 picture at 3,3. Any other size is
// stretched: a 400x300 pane gives a 390x295 rect, while the formula alone would have given 290x213
// for the design size.
QRect CAboutDlg::PictureRect(const QSize& pane) {
  if (pane.width() == kPaneWidth && pane.height() == kPaneHeight)
    return {3, 3, kPictureWidth, kPictureHeight};
  return {3, 3, pane.width() - 10, pane.height() - 5};
}

// Runs beneath the child labels; the smooth transform keeps a stretched picture from looking
// blocky.
void CAboutDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawPixmap(PictureRect(size()), m_picture);
}

QPixmap CAboutDlg::DrawPicture() {
  QPixmap picture(kPictureWidth, kPictureHeight);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, kPictureHeight);
  sky.setColorAt(0, QColor(214, 226, 240));
  sky.setColorAt(1, QColor(250, 250, 252));
  painter.fillRect(picture.rect(), sky);
  // A raven's eye over a horizon: the program watches.
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(40, 48, 64));
  // The three ellipses share a centre at x 143.5, half of the 287-pixel width, and are drawn outer
  // to inner so each covers the one before.
  painter.drawEllipse(QPointF(143.5, 62), 46, 26);
  painter.setBrush(QColor(236, 196, 64));
  painter.drawEllipse(QPointF(143.5, 62), 19, 19);
  painter.setBrush(QColor(20, 20, 24));
  painter.drawEllipse(QPointF(143.5, 62), 8, 8);
  painter.setPen(QPen(QColor(40, 48, 64), 2));
  // The horizon stops 20 pixels short of each side.
  painter.drawLine(20, 104, kPictureWidth - 20, 104);
  QFont font = painter.font();
  font.setPointSize(16);
  font.setBold(true);
  painter.setFont(font);
  // The title goes in a 28-pixel band just under the line at y 104.
  painter.drawText(QRect(0, 108, kPictureWidth, 28), Qt::AlignCenter, QStringLiteral("Ravensight"));
  return picture;
}
