/*
 * The console page. It shows the session's console buffer in a read-only monospace box, sends the
 * command line through the session, and browses the session's command history. The session is
 * looked up again on each call, through m_sessionOf and the server held by handle, so a removed
 * server leaves the page unusable instead of pointing at freed data. While a command runs, the
 * line is locked and shows kSendingText. The tab dialog's OnCommandFinished then pulls in the new
 * lines and unlocks. The view is trimmed to the buffer's line limit and to kMaxConsoleChars.
 */
#include "admin/CRCONDlg.h"

#include "RVFramework/RVPluginPaneBase.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"
#include "admin/IRCONData.h"
#include "admin/StringBuffer.h"
#include "win/window.h"

#include <QApplication>
#include <QFont>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

namespace {

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

// The buffer's lines end in CR LF; the console's paragraphs in one break.
QString ConsoleText(const std::wstring& lines) {
  QString text = FromWide(lines);
  text.remove(QLatin1Char('\r'));
  return text;
}

}  // namespace

CRCONDlg::CRCONDlg(win::HWND paneWindow, admin::SessionOf sessionOf, QWidget* parent)
    : QWidget(parent), m_paneWindow(paneWindow), m_sessionOf(sessionOf) {
  setObjectName(QStringLiteral("dlg151"));
  m_console = RVPluginPaneBase::Named(new QPlainTextEdit(this), 1008);
  m_console->setReadOnly(true);
  m_console->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font(QStringLiteral("Courier New"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(16);
  m_console->setFont(font);
  m_historyButton = RVPluginPaneBase::Named(new QToolButton(this), 114);
  m_historyButton->setText(QStringLiteral("^"));
  m_historyButton->setArrowType(Qt::DownArrow);
  m_historyButton->setAutoRaise(true);
  m_command = RVPluginPaneBase::Named(new QLineEdit(this), 1006);
  // The filter takes Return, Enter, Up and Down on the command line; see eventFilter.
  m_command->installEventFilter(this);
  m_send = RVPluginPaneBase::Named(new QPushButton(QStringLiteral("&Send"), this), 1007);
  m_send->setAutoDefault(false);

  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_console, 0, 0, 1, 3);
  layout->addWidget(m_historyButton, 1, 0);
  layout->addWidget(m_command, 1, 1);
  layout->addWidget(m_send, 1, 2);
  layout->setColumnStretch(1, 1);

  connect(m_send, &QPushButton::clicked, this, [this] { SendLine(); });
  connect(m_historyButton, &QToolButton::clicked, this, [this] { OpenHistoryMenu(); });
  // With no server set yet there is no session, so the line starts read-only and Send starts
  // disabled.
  SetLocked(false);
}

IRCONData* CRCONDlg::Session() const {
  RVPluginServerStruct* server = m_server.Get();
  // Null when no server is set, when the server is gone, when there is no resolver, or when the
  // resolver has no session for the server.
  return server && m_sessionOf ? m_sessionOf(server) : nullptr;
}

int CRCONDlg::SetServer(RVPluginServerStruct* server, win::LPARAM flags) {
  // The server is stored first, so that Session() below resolves the new server.
  m_server.Set(server);
  // A null server is only stored; the view and the controls keep their current state.
  if (!server) return 1;
  // The wait cursor is set only past this point, and it is restored on the one path that follows.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  IRCONData* session = Session();
  // The view is emptied and the buffer's read mark reset before UpdateConsole refills the view
  // from the buffer.
  if (flags & kRebuildConsole) {
    m_console->clear();
    if (session) {
      session->GetConsoleBuffer()->ResetRead();
      UpdateConsole();
    }
  }
  // Locks the line when this server's session still has a command running, so switching servers
  // shows that server's own state.
  SetLocked(session && session->IsBusy());
  // History browsing starts over for each server shown.
  m_historyIndex = -1;
  QApplication::restoreOverrideCursor();
  return 1;
}

void CRCONDlg::SendEnable(bool on) {
  // The console has nothing to apply or reset, so both of the host's buttons are disabled.
  win::SendMessage(m_paneWindow, RVHM_PLUGINAPPLYENABLE, on ? 1 : 0, 0);
  win::SendMessage(m_paneWindow, RVHM_PLUGINRESETENABLE, on ? 1 : 0, 0);
}

int CRCONDlg::Apply(win::WPARAM, win::LPARAM) {
  SendEnable(false);
  return 1;
}

int CRCONDlg::Reset(win::WPARAM, win::LPARAM) {
  SendEnable(false);
  return 1;
}

int CRCONDlg::Show(bool show) {
  setVisible(show);
  return 1;
}

void CRCONDlg::SetLocked(bool locked) {
  // A server without a session has nothing to send to.
  const bool usable = Session() != nullptr;
  if (locked) {
    // Shows kSendingText in place of the typed command; SendLine has already read the typed text
    // by this point.
    m_command->setText(FromWide(kSendingText));
  } else {
    m_command->clear();
  }
  m_command->setReadOnly(locked || !usable);
  m_send->setEnabled(!locked && usable);
  // The history button depends only on the session, so it stays enabled while the line is locked.
  m_historyButton->setEnabled(usable);
}

void CRCONDlg::SendLine() {
  IRCONData* session = Session();
  if (!session) return;
  // Sent as it stands, also when empty: the command is the user's.
  const std::wstring command = m_command->text().toStdWString();
  SetLocked(true);
  // Paints the locked line now, before SendCommand runs, instead of at the next event loop pass.
  m_command->repaint();
  session->SendCommand(command);
  m_historyIndex = -1;
}

void CRCONDlg::OnCommandFinished(const RVPluginServerStruct* record) {
  // Updates for any server other than the one shown are ignored.
  if (!m_server.Is(record)) return;
  IRCONData* session = Session();
  if (!session) return;
  // Updates stay off through the insert, the trim and the unlock, so the box repaints once.
  m_console->setUpdatesEnabled(false);
  UpdateConsole();
  SetLocked(false);
  m_console->setUpdatesEnabled(true);
  m_console->viewport()->update();
}

void CRCONDlg::UpdateConsole() {
  IRCONData* session = Session();
  if (!session) return;
  StringBuffer* buffer = session->GetConsoleBuffer();
  std::wstring lines;
  // With nothing unread, the view and its scroll position are left untouched.
  if (buffer->GetNewLines(lines) == 0) return;
  QTextCursor end(m_console->document());
  end.movePosition(QTextCursor::End);
  // Inserted at the document's end, whatever the user has selected in the box.
  end.insertText(ConsoleText(lines));
  // Trimmed to the buffer's own limit, so the view holds no more lines than the buffer does.
  TrimConsole(buffer->GetMaxLines());
  m_console->moveCursor(QTextCursor::End);
  m_console->ensureCursorVisible();
}

void CRCONDlg::TrimConsole(int maxLines) {
  QTextDocument* document = m_console->document();
  // The text ends with a line break: the last paragraph is the empty one
  // after it.
  const int extraLines = document->blockCount() - 1 - maxLines;
  if (extraLines > 0) {
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::Start);
    // Selecting from the start across extraLines block boundaries covers whole paragraphs together
    // with their breaks.
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, extraLines);
    cursor.removeSelectedText();
  }
  // A long reply must not push out the newest text: the oldest lines go,
  // and only a last line longer than the whole limit is cut.
  const int excess = document->characterCount() - 1 - kMaxConsoleChars;
  if (excess <= 0) return;
  const QTextBlock first = document->findBlock(excess);
  int cut = excess;
  // When excess falls inside a line, the cut moves to the next line's start, so the partly excess
  // line goes whole. For example, with a first line "abc\n" and an excess of 2, the cut is at 4.
  // If that next block is the empty one after the final break, the line is the last one and is cut
  // at excess instead.
  if (first.position() != excess && first.next().isValid() && first.next().next().isValid())
    cut = first.next().position();
  QTextCursor cursor(document);
  cursor.setPosition(0);
  cursor.setPosition(cut, QTextCursor::KeepAnchor);
  cursor.removeSelectedText();
}

void CRCONDlg::ShowHistoryEntry(int index) {
  IRCONData* session = Session();
  // Out-of-range indexes are ignored; index 0 is the first entry from GetHistoryBeginConst.
  if (!session || index < 0 || index >= static_cast<int>(session->GetHistoryCount())) return;
  m_historyIndex = index;
  m_command->setText(FromWide(*(session->GetHistoryBeginConst() + index)));
  // The text is selected so that typing replaces the recalled command.
  m_command->selectAll();
}

void CRCONDlg::HistoryOlder() {
  IRCONData* session = Session();
  // Starting from -1, which means not browsing, this steps to entry 0; past the last entry it does
  // nothing.
  if (session && m_historyIndex + 1 < static_cast<int>(session->GetHistoryCount())) ShowHistoryEntry(m_historyIndex + 1);
}

void CRCONDlg::HistoryNewer() {
  // Stepping newer from entry 0 empties the line and ends browsing.
  if (m_historyIndex == 0) {
    m_command->clear();
    m_historyIndex = -1;
  } else if (m_historyIndex > 0) {
    ShowHistoryEntry(m_historyIndex - 1);
  }
}

void CRCONDlg::OpenHistoryMenu() {
  IRCONData* session = Session();
  // Only one menu at a time: a click while a menu is open is ignored.
  if (!session || m_historyMenu) return;
  m_historyMenu = new QMenu(this);
  m_historyMenu->setObjectName(QStringLiteral("historyMenu"));
  int index = 0;
  for (auto it = session->GetHistoryBeginConst(); it != session->GetHistoryEndConst(); ++it, ++index) {
    QAction* action = m_historyMenu->addAction(FromWide(*it));
    // Each action holds its index by value, so the menu reflects the history as it was when the
    // menu opened.
    connect(action, &QAction::triggered, this, [this, index] {
      m_command->setFocus();
      ShowHistoryEntry(index);
    });
  }
  connect(m_historyMenu, &QMenu::aboutToHide, this, [this] {
    // deleteLater rather than delete, since the menu is inside its own signal; clearing the
    // pointer lets the next click open a new menu.
    m_historyMenu->deleteLater();
    m_historyMenu = nullptr;
  });
  // The menu opens just below the button's bottom-left corner.
  m_historyMenu->popup(m_historyButton->mapToGlobal(QPoint(1, m_historyButton->height())));
}

bool CRCONDlg::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_command && event->type() == QEvent::KeyPress) {
    // These keys are consumed: Return and Enter send the line, Up steps to newer history and Down
    // steps to older history.
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        SendLine();
        return true;
      case Qt::Key_Up:
        HistoryNewer();
        return true;
      case Qt::Key_Down:
        HistoryOlder();
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}
