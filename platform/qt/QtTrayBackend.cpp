/*
 * Mirrors the layer's tray icons as QSystemTrayIcon objects keyed by window and id, all parented
 * to one context object, and reports Qt activations back to the layer as mouse messages. A timer
 * polls whether a tray exists and reports each change of that answer.
 */
#include "win/qt/bridge.h"
#include "win/qt/tray.h"
#include "win/window.h"

#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTimer>

namespace win::qt {

namespace {

// A null handle, or an icon that ToQIcon cannot convert, yields a 16 by 16 fully transparent
// picture instead.
QIcon PictureOf(HICON icon) {
  QIcon picture = ToQIcon(icon);
  if (!picture.isNull()) return picture;
  // Qt shows nothing without a picture, where the shell shows an empty slot.
  QPixmap empty(16, 16);
  empty.fill(Qt::transparent);
  return QIcon(empty);
}

// What a click looks like to a window of the shell: the messages of one click.
void ReportClick(HWND hwnd, UINT id, QSystemTrayIcon::ActivationReason reason) {
  // Each click is reported as a press then a release for the same window and id; reasons not
  // listed below report nothing.
  auto report = [&](UINT down, UINT up) {
    TrayIconActivated(hwnd, id, down);
    TrayIconActivated(hwnd, id, up);
  };
  switch (reason) {
    case QSystemTrayIcon::Trigger: report(WM_LBUTTONDOWN, WM_LBUTTONUP); break;
    case QSystemTrayIcon::DoubleClick: report(WM_LBUTTONDBLCLK, WM_LBUTTONUP); break;
    case QSystemTrayIcon::Context: report(WM_RBUTTONDOWN, WM_RBUTTONUP); break;
    case QSystemTrayIcon::MiddleClick: report(WM_MBUTTONDOWN, WM_MBUTTONUP); break;
    default: break;
  }
}

}  // namespace

QtTrayBackend::QtTrayBackend(std::function<bool()> available, int pollMs)
    : m_available(available ? std::move(available)
                            : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
  // Seeded from the first answer, so a tray already present at construction reports no appearance.
  m_wasAvailable = m_available();
  m_timer = new QTimer(&m_context);
  QObject::connect(m_timer, &QTimer::timeout, &m_context, [this] { CheckTray(); });
  m_timer->start(pollMs);
}

// The Qt icons go with m_context.
QtTrayBackend::~QtTrayBackend() = default;

void QtTrayBackend::CheckTray() {
  const bool now = m_available();
  // Edge detection against the last answer: false then true calls TrayAppeared, true then false
  // calls TrayGone, and an unchanged answer calls neither.
  const bool appeared = now && !m_wasAvailable;
  const bool gone = !now && m_wasAvailable;
  m_wasAvailable = now;
  if (appeared) TrayAppeared();
  if (gone) TrayGone();
}

bool QtTrayBackend::IsAvailable() const { return m_available(); }

QString QtTrayBackend::TipToQt(const std::wstring& tip) {
  QString text = QString::fromStdWString(tip);
  // Plain-looking text passes unchanged; otherwise it is escaped and its newlines become <br>
  // inside <qt>, so a tip "a<b>" shows those characters literally.
  if (!Qt::mightBeRichText(text)) return text;
  return "<qt>" + text.toHtmlEscaped().replace('\n', "<br>") + "</qt>";
}

void QtTrayBackend::show(QSystemTrayIcon* qicon, const TrayIcon& icon) {
  qicon->setIcon(PictureOf(icon.hIcon));
  qicon->setToolTip(TipToQt(icon.tip));
  qicon->show();
}

void QtTrayBackend::Added(const TrayIcon& icon) {
  const Key key{icon.hWnd, icon.uID};
  auto* qicon = new QSystemTrayIcon(&m_context);
  QObject::connect(qicon, &QSystemTrayIcon::activated, &m_context,
                   [key](QSystemTrayIcon::ActivationReason reason) {
                     ReportClick(key.first, key.second, reason);
                   });
  // A second Added for the same window and id replaces the older Qt icon, which is deleted later
  // rather than at once.
  QSystemTrayIcon*& slot = m_icons[key];
  if (slot) slot->deleteLater();
  slot = qicon;
  show(qicon, icon);
}

void QtTrayBackend::Modified(const TrayIcon& icon) {
  if (QSystemTrayIcon* qicon = Find(icon.hWnd, icon.uID)) show(qicon, icon);
}

void QtTrayBackend::Deleted(const TrayIcon& icon) {
  auto it = m_icons.find(Key{icon.hWnd, icon.uID});
  if (it == m_icons.end()) return;
  it->second->hide();
  it->second->deleteLater();  // it may be inside its own signal
  m_icons.erase(it);
}

QSystemTrayIcon* QtTrayBackend::Find(HWND hwnd, UINT id) const {
  auto it = m_icons.find(Key{hwnd, id});
  return it == m_icons.end() ? nullptr : it->second;
}

}  // namespace win::qt
