/*
 * Builds the login pane's controls in a grid and mirrors every user edit into m_login, marking the
 * pane dirty. m_loading suppresses that marking while ShowLogin fills the controls from m_login.
 * OnShowServer takes the account's current login, OnApply gives m_login to the account and then to
 * the store, and OnReset reloads both from the store. Account() resolves the shown server's
 * session pointer each time, so no account pointer is held between calls.
 */
#include "mail/CSettingsDlg.h"

#include "RVFramework/RVPluginServerStruct.h"
#include "RVServices/SaveFailure.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace mail {

CSettingsDlg::CSettingsDlg(win::HWND hostWindow)
    : RVServerPane(L"Login Info", {.templateId = kTemplate, .buttonMode = 2, .resizable = true}, hostWindow) {
  auto* heading = new QLabel(QStringLiteral("Email Settings"), this);
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* userLabel = new QLabel(QStringLiteral("&Username"), this);
  m_userEdit = Named(new QLineEdit(this), kUserEdit);
  userLabel->setBuddy(m_userEdit);
  auto* passwordLabel = new QLabel(QStringLiteral("&Password"), this);
  m_passwordEdit = Named(new QLineEdit(this), kPasswordEdit);
  // Password echo mode hides the typed characters, but m_login still holds the plain text.
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  passwordLabel->setBuddy(m_passwordEdit);
  m_rememberBox = Named(new QCheckBox(QStringLiteral("&Remember Information"), this), kRememberBox);

  auto* layout = new QGridLayout(this);
  auto* top = new QHBoxLayout();
  top->addWidget(heading);
  top->addWidget(line, 1);
  // The heading and its rule span both columns; the rule takes the spare width.
  layout->addLayout(top, 0, 0, 1, 2);
  layout->addWidget(userLabel, 1, 0);
  layout->addWidget(m_userEdit, 2, 0);
  layout->addWidget(passwordLabel, 3, 0);
  layout->addWidget(m_passwordEdit, 4, 0);
  layout->addWidget(m_rememberBox, 4, 1);
  // Column 0 takes the extra width, and empty row 5 takes the extra height, keeping the controls
  // at the top.
  layout->setColumnStretch(0, 1);
  layout->setRowStretch(5, 1);

  // textChanged also fires for ShowLogin's setText, which is why Edited checks m_loading.
  connect(m_userEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_login.user = text.toStdWString();
    Edited();
  });
  connect(m_passwordEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_login.password = text.toStdWString();
    Edited();
  });
  // The state the user left the box in, never a toggle of ours.
  connect(m_rememberBox, &QCheckBox::clicked, this, [this] {
    m_login.remember = m_rememberBox->isChecked();
    Edited();
  });
}

MailboxAccount* CSettingsDlg::Account() const {
  RVPluginServerStruct* entry = Server();
  // The server's session pointer is read as the account; no server gives null.
  return entry ? static_cast<MailboxAccount*>(entry->session) : nullptr;
}

void CSettingsDlg::Edited() {
  if (!m_loading) MarkDirty();
}

void CSettingsDlg::ShowLogin() {
  // Filling the controls is no edit of the user's.
  m_loading = true;
  // Each setText fires textChanged, which rewrites m_login with the same text it came from.
  m_passwordEdit->setText(QString::fromStdWString(m_login.password));
  m_userEdit->setText(QString::fromStdWString(m_login.user));
  m_rememberBox->setChecked(m_login.remember);
  m_loading = false;
}

void CSettingsDlg::OnShowServer(RVPluginServerStruct*, win::LPARAM flags) {
  MailboxAccount* account = Account();
  // Without kLoadSettings the pane keeps what it shows, including unapplied edits.
  if (!account || !(flags & kLoadSettings)) return;
  m_login = account->GetLogin();
  ShowLogin();
  // Loading may have marked nothing, but any dirt left from a previous server is dropped.
  if (IsDirty()) ClearDirty();
}

void CSettingsDlg::OnApply() {
  RVPluginServerStruct* entry = Server();
  MailboxAccount* account = Account();
  // Nothing changed or no account: a no-op, and the dirty mark stays as it was.
  if (!IsDirty() || !account) return;
  // The next check uses the login whether or not it is remembered.
  account->SetLogin(m_login);
  // entry is non-null here because a non-null account was read through it.
  if (!MailboxAccount::WriteStored(entry->settingsKey, m_login)) {
    ReportSaveFailure();  // Apply stays for another try
    return;
  }
  // Only a complete store clears the mark, so a failed write leaves Apply enabled.
  ClearDirty();
}

// Without an account only the controls are refreshed from m_login as it stands, and the edits are
// discarded.
void CSettingsDlg::OnReset() {
  RVPluginServerStruct* entry = Server();
  MailboxAccount* account = Account();
  if (account) {
    // The stored login replaces the account's too: unremembered, it is empty.
    m_login = MailboxAccount::ReadStored(entry->settingsKey);
    account->SetLogin(m_login);
  }
  ShowLogin();
  ClearDirty();
}

}  // namespace mail
