/*
 * The "Command in Progress" dialog, which shows one command and, once that command completes, its
 * reply. BeginCommand sets the command text, hides the reply area and hands out a Receiver. Reply
 * lines gather in m_reply only while their receiver is current. Completion fills the reply box and
 * shows it with OK. EndCommand lets the caller finish the current command with its own message,
 * such as a refusal or a busy notice.
 */
#include "admin/CInformationDlg.h"

#include "RVFramework/RVPluginPaneBase.h"
#include "win/text.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

// One command's reply receiver. The session keeps the pointer until its
// next command, so receivers live as long as the dialog; one whose command
// has ended is used again.
class CInformationDlg::Receiver final : public IAdminResponse {
 public:
  explicit Receiver(CInformationDlg* dialog) : m_dialog(dialog) {}

  void AddResponseLineA(const char* line) override { AddResponseLineW(win::AnsiToWide(line ? line : "")); }
  void AddResponseLineW(const std::wstring& line) override {
    // A receiver whose command was replaced by a later BeginCommand is no longer current, so its
    // late lines are dropped and never mix into the new reply.
    if (m_dialog->m_current == this) m_dialog->AddResponseLine(line);
  }
  void OnResponseComplete() override {
    // Marked ended even when not current, so that BeginCommand can hand it out again.
    ended = true;
    if (m_dialog->m_current == this) m_dialog->OnResponseComplete();
  }

  bool ended = false;

 private:
  CInformationDlg* m_dialog;
};

CInformationDlg::CInformationDlg(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("dlg500"));
  setWindowTitle(QStringLiteral("Command in Progress"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  // Modal to the owner's window only; with no owner it is modal to the whole application.
  setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
  m_command = RVPluginPaneBase::Named(new QPlainTextEdit(this), 1006);
  m_command->setReadOnly(true);
  m_command->setFrameShape(QFrame::NoFrame);
  // Sized to hold three lines of the command.
  m_command->setFixedHeight(m_command->fontMetrics().lineSpacing() * 3);
  m_replyLabel = RVPluginPaneBase::Named(new QLabel(QStringLiteral("Server responded with:"), this), 1000);
  m_replyEdit = RVPluginPaneBase::Named(new QPlainTextEdit(this), 1005);
  m_replyEdit->setReadOnly(true);
  m_ok = RVPluginPaneBase::Named(new QPushButton(QStringLiteral("OK"), this), 1);
  m_ok->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_command);
  layout->addWidget(m_replyLabel);
  layout->addWidget(m_replyEdit, 1);
  layout->addWidget(m_ok, 0, Qt::AlignHCenter);
  // OK, Enter and Escape all end in QDialog's hide, which gives the owner
  // its input back.
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  resize(360, 300);
  // The dialog starts with only the command visible; the reply area appears when a reply
  // completes.
  ShowResponseArea(false);
}

CInformationDlg::~CInformationDlg() = default;

IAdminResponse* CInformationDlg::BeginCommand(const std::wstring& command) {
  Receiver* receiver = nullptr;
  // Takes an ended receiver other than the current one, the last such in the list; a new receiver
  // is made only when none qualifies.
  for (auto& candidate : m_receivers)
    if (candidate->ended && candidate.get() != m_current) receiver = candidate.get();
  if (!receiver) {
    m_receivers.push_back(std::make_unique<Receiver>(this));
    receiver = m_receivers.back().get();
  }
  // Cleared before the receiver becomes current, so that its next completion is recorded.
  receiver->ended = false;
  m_current = receiver;
  SetCommandText(command);
  ShowResponseArea(false);
  return receiver;
}

void CInformationDlg::EndCommand(const std::wstring& reply) {
  // With no command begun there is no receiver to finish, so the call does nothing.
  if (!m_current) return;
  AddResponseLine(reply);
  // Goes through the receiver, so it is marked ended exactly as a reply from the session would
  // mark it.
  m_current->OnResponseComplete();
}

void CInformationDlg::SetCommandText(const std::wstring& text) {
  m_command->setPlainText(QString::fromStdWString(text));
  // Drops the previous command's gathered reply, so the new reply starts empty.
  m_reply.clear();
  m_replyEdit->clear();
}

void CInformationDlg::ShowResponseArea(bool show) {
  m_replyLabel->setVisible(show);
  m_replyEdit->setVisible(show);
  m_ok->setVisible(show);
  adjustSize();
  // adjustSize can shrink the dialog; when the reply is shown it is kept at least 300 pixels tall,
  // the height it was first given.
  if (show) resize(width(), std::max(height(), 300));
}

void CInformationDlg::keyPressEvent(QKeyEvent* event) {
  // Return and Enter accept at once, even while OK is still hidden and the command is running.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Uses isHidden rather than isVisible, so the answer still holds while the dialog itself is not on
// screen.
bool CInformationDlg::IsResponseAreaShown() const { return !m_replyEdit->isHidden(); }

void CInformationDlg::AddResponseLine(const std::wstring& line) {
  // Lines are joined with CR LF, for example "a" then "b" gives "a\r\nb".
  if (!m_reply.empty()) m_reply += L"\r\n";
  m_reply += line;
}

void CInformationDlg::OnResponseComplete() {
  // A reply with no lines still shows kEmptyReply instead of an empty box.
  if (m_reply.empty()) m_reply = kEmptyReply;
  QString text = QString::fromStdWString(m_reply);
  // The CRs are removed so that each CR LF becomes a single line break in the text box.
  text.remove(QLatin1Char('\r'));
  m_replyEdit->setPlainText(text);
  ShowResponseArea(true);
}
