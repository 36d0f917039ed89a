/*
 * Builds the Priority Support pane and turns its fields into one SupportMail: the chosen topic
 * gives the recipient and subject, and Help::Body joins the question with the optional program and
 * system parts. Send hands the mail to the ISupportMailer and returns; the result comes back later
 * through OnSent. m_sending and the disabled Send button allow one send per pane at a time, from
 * the click until OnSent clears them.
 */
#include "support/CHelpSupportDlg.h"

#include "panes/PaneWidgets.h"
#include "plugins/MultiplePluginManager.h"
#include "win/prompter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

CHelpSupportDlg::CHelpSupportDlg(IMainWindow* main, std::shared_ptr<ISupportMailer> mailer,
                                 std::function<SystemFacts()> facts, std::wstring recipient)
    : RVHostPane(main, L"Priority Support", Traits{kTemplateId, 1, true, RV_PANEOWNER_HOST, false}),
      m_help(std::move(recipient)),
      m_mailer(std::move(mailer)),
      m_facts(std::move(facts)) {
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  top->addWidget(Named(new QLabel(QStringLiteral("Category")), kCategoryLabel));
  m_category = Named(new QComboBox, kCategory);
  top->addWidget(m_category, 1);
  layout->addLayout(top);
  m_question = Named(new QPlainTextEdit, kQuestion);
  m_question->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  layout->addWidget(m_question, 1);

  auto* include = new QHBoxLayout;
  include->addWidget(Named(new QLabel(QStringLiteral("Include in Message (diagnostic)")), kIncludeLabel));
  include->addWidget(Named(EtchedLine(), kIncludeLine), 1);
  layout->addLayout(include);

  auto* boxes = new QHBoxLayout;
  m_programInfo = Named(new QCheckBox(QStringLiteral("Ravensight/Plugin Info")), kProgramInfo);
  m_systemInfo = Named(new QCheckBox(QStringLiteral("System Info")), kSystemInfo);
  boxes->addStretch(1);
  boxes->addWidget(m_programInfo);
  boxes->addWidget(m_systemInfo);
  boxes->addStretch(1);
  layout->addLayout(boxes);
  m_send = Named(new QPushButton(QStringLiteral("Send")), kSend);
  layout->addWidget(m_send, 0, Qt::AlignHCenter);
  auto* status = Named(new QLabel(QStringLiteral("Email settings must be correct for your request to be received.")),
                       kStatus);
  status->setAlignment(Qt::AlignCenter);
  status->setWordWrap(true);
  layout->addWidget(status);

  // Program info starts on and system info off, so system facts are gathered only on request.
  m_programInfo->setChecked(true);
  for (const Help::Topic& topic : m_help.Topics()) m_category->addItem(QString::fromStdWString(topic.label));
  m_category->setCurrentIndex(0);
  // With no real recipient the note replaces the usual text and Send stays off; Send() also checks
  // the address again before doing anything.
  if (!Help::IsRealAddress(m_help.Recipient())) {
    status->setText(QString::fromLatin1(kNoRecipientText));
    m_send->setEnabled(false);
  }
  connect(m_send, &QPushButton::clicked, this, [this] { Send(); });
}

CHelpSupportDlg::~CHelpSupportDlg() = default;

void CHelpSupportDlg::Send() {
  if (m_sending || !m_mailer || !Help::IsRealAddress(m_help.Recipient())) return;
  // The wait cursor covers building the body, which may gather system facts; the mailer starts the
  // send and returns, so the cursor is restored right after.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const std::vector<Help::Topic>& topics = m_help.Topics();
  const int index = m_category->currentIndex();
  // An index out of range, such as -1 when nothing is selected, falls back to the first topic.
  const Help::Topic& topic = topics.at(index >= 0 && index < static_cast<int>(topics.size()) ? index : 0);
  const bool systemPart = m_systemInfo->isChecked();
  const SupportMail mail{topic.recipient, topic.subject,
                         Help::Body(m_question->toPlainText().toStdWString(), m_programInfo->isChecked(), systemPart,
                                    MultiplePluginManager::GetInstance()->GetPlugins(),
                                    systemPart && m_facts ? m_facts() : SystemFacts())};
  // Set before the hand-over, so the later OnSent is what clears them.
  m_sending = true;
  m_send->setEnabled(false);
  // The QPointer turns null if the pane is destroyed first, and a result that arrives after that
  // is dropped.
  QPointer<CHelpSupportDlg> self(this);
  m_mailer->Send(mail, [self](bool sent) {
    if (self) self->OnSent(sent);
  });
  QApplication::restoreOverrideCursor();
}

void CHelpSupportDlg::OnSent(bool sent) {
  m_sending = false;
  m_send->setEnabled(true);
  win::MessageBox(nullptr, sent ? kSentText : kFailedText, L"Email", win::MB_OK);
}
