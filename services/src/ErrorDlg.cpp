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
#include <QVBoxLayout>

CErrorDlg::CErrorDlg(std::function<void()> onOk, std::function<void()> onCancel,
                     std::function<void()> onClose)
    : QWidget(nullptr, Qt::Dialog), m_onOk(std::move(onOk)), m_onCancel(std::move(onCancel)),
      m_onClose(std::move(onClose)) {
  setObjectName("dlg101");
  setWindowTitle("Ravensight Errors");

  auto* icon = new QLabel(this);
  icon->setObjectName("ctl202");
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
  auto* label = new QLabel("Ravensight has reported the following error(s):", this);
  label->setWordWrap(true);

  m_log = new QPlainTextEdit(this);
  m_log->setObjectName("ctl201");
  m_log->setReadOnly(true);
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

void CErrorDlg::SetLog(const std::wstring& log) {
  QString text = QString::fromStdWString(log);
  text.replace("\r\n", "\n");
  m_log->setPlainText(text);
  m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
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
