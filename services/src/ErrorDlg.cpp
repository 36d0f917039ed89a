#include "ErrorDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

CErrorDlg::CErrorDlg(std::function<void()> onOk, std::function<void()> onCancel,
                     std::function<void()> onClose)
    : QWidget(nullptr, Qt::Dialog), m_onOk(std::move(onOk)), m_onCancel(std::move(onCancel)),
      m_onClose(std::move(onClose)) {
  setObjectName("dlg101");
  setWindowTitle("Ravensight Errors");
  // A report comes while the user may be typing elsewhere (a console
  // command): showing it never takes the keyboard from that window.
  setAttribute(Qt::WA_ShowWithoutActivating);

  auto* icon = new QLabel(this);
  icon->setObjectName("ctl202");
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  auto* label = new QLabel("Ravensight has reported the following error(s):", this);
  label->setWordWrap(true);

  m_log = new QPlainTextEdit(this);
  m_log->setObjectName("ctl201");
  m_log->setReadOnly(true);
  m_log->setUndoRedoEnabled(false);  // appended reports would pile up there
  m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("ctl1");
  ok->setDefault(true);
  ok->setAutoDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { m_onOk(); });

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addWidget(label, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(ok);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_log, 1);
  layout->addLayout(bottom);
  resize(460, 310);
}

namespace {

QString Shown(const std::wstring& text) {
  QString shown = QString::fromStdWString(text);
  shown.replace("\r\n", "\n");
  return shown;
}

}  // namespace

void CErrorDlg::SetLog(const std::wstring& log) {
  m_text = log;
  m_log->setPlainText(Shown(log));
  m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void CErrorDlg::AppendToLog(std::size_t dropped, const std::wstring& entry) {
  if (dropped > m_text.size() || (dropped > 0 && m_text[dropped - 1] == L'\r')) {
    // The cut reaches into the entry or splits a line break: rare, set it all.
    std::wstring whole = m_text + entry;
    SetLog(whole.erase(0, dropped));
    return;
  }
  QTextCursor cursor(m_log->document());
  if (dropped > 0) {
    // A line break is one position in the document, as "\n" is in Shown.
    cursor.setPosition(static_cast<int>(Shown(m_text.substr(0, dropped)).size()), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    m_text.erase(0, dropped);
  }
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(Shown(entry));
  m_text += entry;
  m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

void CErrorDlg::KeepKeysWith(QWidget* active) {
  m_keysStayWith = active && active != this ? active : nullptr;
  // Already watching: installing again only moves the filter.
  if (m_keysStayWith) qApp->installEventFilter(this);
}

void CErrorDlg::StopKeepingKeys() {
  m_keysStayWith = nullptr;
  qApp->removeEventFilter(this);
}

bool CErrorDlg::eventFilter(QObject* watched, QEvent* event) {
  // The user's own input: an activation after it is the user's choice.
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress) StopKeepingKeys();
  return QWidget::eventFilter(watched, event);
}

void CErrorDlg::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::ActivationChange || !isActiveWindow() || !m_keysStayWith) return;
  // A window system that activates every window it shows (or a window
  // manager that ignores the request): the keyboard goes back.
  QPointer<QWidget> back = m_keysStayWith;
  StopKeepingKeys();
  back->activateWindow();
}

void CErrorDlg::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    m_onCancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

void CErrorDlg::closeEvent(QCloseEvent* event) {
  event->ignore();
  m_onClose();
}
