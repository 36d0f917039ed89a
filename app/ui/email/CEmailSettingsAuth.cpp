/*
 * Builds the Authentication page: a check box that turns the user name and password fields on or
 * off, with the password masked. Each control's signal copies its value into a member and marks
 * the page modified. Read fills both the controls and the members from the stored account without
 * raising those signals, and Write hands the members to EmailAccount::SaveAuth. The constructor
 * reads once and then clears the flag, so a fresh page starts unmodified.
 */
#include "email/CEmailSettingsAuth.h"

#include "email/EmailAccount.h"
#include "panes/RVHostPane.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>

CEmailSettingsAuth::CEmailSettingsAuth(IMainWindow* main, QWidget* parent)
    : EmailSettingsPage(main, kTemplateId, parent) {
  auto* grid = new QGridLayout(this);
  m_useAuthBox = RVHostPane::Named(new QCheckBox("Use &Authentication"), kUseAuth);
  m_userEdit = RVHostPane::Named(new QLineEdit, kUser);
  m_passwordEdit = RVHostPane::Named(new QLineEdit, kPassword);
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  grid->addWidget(m_useAuthBox, 0, 0, 1, 2);
  auto* userLabel = new QLabel("&User Name");
  userLabel->setBuddy(m_userEdit);
  auto* passwordLabel = new QLabel("&Password");
  passwordLabel->setBuddy(m_passwordEdit);
  grid->addWidget(userLabel, 1, 0);
  grid->addWidget(m_userEdit, 1, 1);
  grid->addWidget(passwordLabel, 2, 0);
  grid->addWidget(m_passwordEdit, 2, 1);
  grid->setRowStretch(3, 1);

  // The member is flipped instead of read from the box. It stays in step because clicked is
  // emitted only for user clicks, never for the setChecked in Read, and Read sets both the member
  // and the box.
  connect(m_useAuthBox, &QCheckBox::clicked, this, [this] {
    m_useAuth = !m_useAuth;
    EnableEdits();
    MarkModified();
  });
  connect(m_userEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_user = text.toStdWString();
    MarkModified();
  });
  connect(m_passwordEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_password = text.toStdWString();
    MarkModified();
  });
  // ClearModifiedFlag only resets the flag; unlike Clean, it sends no Apply or Reset enable
  // messages to the main window.
  Read();
  ClearModifiedFlag();
}

void CEmailSettingsAuth::EnableEdits() {
  m_userEdit->setEnabled(m_useAuth);
  m_passwordEdit->setEnabled(m_useAuth);
}

void CEmailSettingsAuth::Read() {
  const EmailAccount account = EmailAccount::Load();
  // Showing stored values is no edit.
  const QSignalBlocker user(m_userEdit), password(m_passwordEdit);
  m_userEdit->setText(QString::fromStdWString(account.authUser));
  m_passwordEdit->setText(QString::fromStdWString(account.authPass));
  m_useAuth = account.useAuth;
  m_user = account.authUser;
  m_password = account.authPass;
  // Must follow the assignment of m_useAuth, since the enabled state is taken from it.
  EnableEdits();
  // This is left unblocked because the box is connected only to clicked, which setChecked does not
  // emit.
  m_useAuthBox->setChecked(m_useAuth);
}

bool CEmailSettingsAuth::Write() { return EmailAccount::SaveAuth(m_useAuth, m_user, m_password); }
