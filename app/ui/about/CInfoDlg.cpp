/*
 * Builds the Info pane: a read-only text browser loaded once from an HTML file. Link clicks go
 * through OpenLink instead of being followed inside the browser. If the file cannot be opened, the
 * browser stays empty.
 */
#include "about/CInfoDlg.h"

#include "win/shell.h"

#include <QFile>
#include <QTextBrowser>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

CInfoDlg::CInfoDlg(IMainWindow* main, const QString& documentPath)
    : RVHostPane(main, L"Info", Traits{kTemplateId, 1, true, RV_PANEOWNER_HOST, false}) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  m_text = Named(new QTextBrowser, kDocument);
  // Links are not followed in place; anchorClicked hands them to OpenLink instead.
  m_text->setOpenLinks(false);
  m_text->setFrameShadow(QFrame::Sunken);
  m_text->setLineWrapMode(QTextEdit::WidgetWidth);
  m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(m_text);
  connect(m_text, &QTextBrowser::anchorClicked, this, [](const QUrl& url) { OpenLink(url); });

  // Without its document the pane stays empty.
  QFile file(documentPath);
  if (file.open(QIODevice::ReadOnly)) m_text->setHtml(QString::fromUtf8(file.readAll()));
  QTextCursor cursor = m_text->textCursor();
  // Puts the caret near the start so the view opens at the top. An empty document has
  // characterCount 1, so the position becomes 0.
  cursor.setPosition(qMin(1, m_text->document()->characterCount() - 1));
  m_text->setTextCursor(cursor);
}

CInfoDlg::~CInfoDlg() = default;

bool CInfoDlg::OpenLink(const QUrl& url) {
  // A link never starts a program: only web pages and mail go to the opener.
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("mailto"))
    return false;
  const std::wstring target = url.toString(QUrl::FullyEncoded).toStdWString();
  // A ShellExecute result of 32 or less counts as failure, so only a larger value returns true.
  return win::ShellExecute(nullptr, nullptr, target.c_str(), nullptr, nullptr, win::SW_HIDE) > 32;
}
