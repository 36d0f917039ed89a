/*
 * Builds and drives the frameless, topmost splash window: a column of labels around one step line,
 * which SetText, ShowCheckProgress and Notify rewrite. Every text change repaints synchronously
 * rather than waiting for the event loop, because the loading holds the GUI thread. ShowPainted
 * therefore comes first, since a repaint before the window is exposed reaches no screen.
 * ObservePluginsAdded stores the aspect and the name source that Notify compares against and
 * calls. The window paints its own gradient and border, can be dragged from anywhere, and closes
 * on Escape or Return.
 */
#include "splash/CSplashScreenDlg.h"

#include "win/resource.h"
#include "win/sync.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// How long the start waits for the window system to expose the splash.
constexpr qint64 kExposeWaitMs = 1000;
// WaitForMoreEvents blocks until some event arrives, so this timer's tick wakes the wait at least
// this often to check the deadline.
constexpr int kExposeTickMs = 10;

// LoadString gives the copied length, or 0 when the id has no string, which yields an empty text.
// Longer strings are cut to fit the 256-character buffer.
QString SplashString(unsigned id) {
  wchar_t buffer[256] = {};
  int length = win::LoadString(nullptr, id, buffer, 256);
  return QString::fromWCharArray(buffer, length > 0 ? length : 0);
}

QLabel* AddLabel(QVBoxLayout* layout, int id, const QString& text, Qt::Alignment alignment) {
  auto* label = new QLabel(text);
  // Each label gets an object name built from its id, for example "ctl1089" for the step line.
  label->setObjectName(QString("ctl%1").arg(id));
  label->setAlignment(alignment);
  layout->addWidget(label);
  return label;
}

}  // namespace

CSplashScreenDlg::CSplashScreenDlg()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setFixedSize(306, 193);
  auto* layout = new QVBoxLayout(this);
  AddLabel(layout, 1086, SplashString(109), Qt::AlignLeft);
  layout->addStretch();
  AddLabel(layout, 1087, "Loading...", Qt::AlignCenter);
  m_text = AddLabel(layout, kTextId, QString(), Qt::AlignCenter);
  layout->addStretch();
  AddLabel(layout, 1118, SplashString(111), Qt::AlignRight);
  AddLabel(layout, 1119, SplashString(112), Qt::AlignRight);
}

CSplashScreenDlg::~CSplashScreenDlg() = default;

void CSplashScreenDlg::ShowPainted() {
  show();
  QElapsedTimer waited;
  waited.start();
  QTimer tick;  // wakes the wait below to look at the clock
  tick.start(kExposeTickMs);
  // Input events stay queued during this wait, so a click cannot reach the window before it is
  // painted.
  while (!(windowHandle() && windowHandle()->isExposed()) && waited.elapsed() < kExposeWaitMs)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
  repaint();
}

void CSplashScreenDlg::SetText(const std::wstring& text) {
  m_text->setText(QString::fromStdWString(text));
  repaint();
}

bool CSplashScreenDlg::ShowCheckProgress(std::size_t tried, std::size_t total) {
  const QString text = QString("Checking Plugins (%1 of %2)").arg(tried).arg(total);
  // An unchanged count, such as a second "(3 of 51)", returns false without a repaint.
  if (m_text->text() == text) return false;
  m_text->setText(text);
  repaint();
  return true;
}

void CSplashScreenDlg::ObservePluginsAdded(const Aspect& aspect,
                                           std::function<std::wstring()> currentName) {
  m_pluginAdded = aspect;
  m_currentName = std::move(currentName);
}

void CSplashScreenDlg::Notify(Subject*, const Aspect& aspect) {
  if (!m_currentName || aspect != m_pluginAdded) return;
  SetText(m_currentName());
  // Holds the GUI thread so that each name stays readable.
  win::Sleep(30);
}

void CSplashScreenDlg::CenterWindow() {
  // Falls back to the primary screen before the window has a screen of its own.
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (screen) move(screen->availableGeometry().center() - rect().center());
}

void CSplashScreenDlg::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor(235, 240, 248));
  gradient.setColorAt(1, QColor(150, 170, 205));
  painter.fillRect(rect(), gradient);
  painter.setPen(QColor(60, 70, 90));
  // The rectangle is shrunk by one pixel so that the right and bottom border lines fall inside the
  // widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CSplashScreenDlg::mousePressEvent(QMouseEvent* event) {
  // Dragged from anywhere, as if by a caption.
  if (event->button() == Qt::LeftButton && windowHandle()) windowHandle()->startSystemMove();
}

void CSplashScreenDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return) close();
}
