/*
 * Builds the Basic page: four line edits, each bound by Edit to a string member that follows its
 * text and marks the page modified. Read loads the stored account into both the edits and the
 * members under signal blockers, with the port number turned into text. Apply refuses a modified
 * page whose port text ReadTypedPort rejects; it reports an error and returns 0, so the edits and
 * the flag stay. Otherwise the base Apply saves through Write, which passes the parsed port to
 * SaveBasic.
 */
#include "email/CEmailSettingsBase.h"

#include "RVServices/RVError.h"
#include "email/EmailAccount.h"
#include "panes/RVHostPane.h"
#include "panes/TypedPort.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>

CEmailSettingsBase::CEmailSettingsBase(IMainWindow* main, QWidget* parent)
    : EmailSettingsPage(main, kTemplateId, parent) {
  auto* grid = new QGridLayout(this);
  m_fromEdit = Edit(kFrom, m_from);
  m_toEdit = Edit(kTo, m_to);
  m_addressEdit = Edit(kAddress, m_address);
  m_portEdit = Edit(kPort, m_port);
  // Only digits can be typed, and empty text also passes; whether the digits form a usable port is
  // checked by ReadTypedPort at Apply.
  m_portEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_portEdit));
  m_portEdit->setMaximumWidth(70);
  auto label = [](const char* text, QLineEdit* edit) {
    auto* l = new QLabel(text);
    l->setBuddy(edit);
    return l;
  };
  grid->addWidget(label("&From Email Address", m_fromEdit), 0, 0);
  grid->addWidget(m_fromEdit, 0, 1, 1, 3);
  grid->addWidget(label("&To Email Address", m_toEdit), 1, 0);
  grid->addWidget(m_toEdit, 1, 1, 1, 3);
  grid->addWidget(label("Server &Address", m_addressEdit), 2, 0);
  grid->addWidget(m_addressEdit, 2, 1);
  grid->addWidget(new QLabel(":"), 2, 2);
  grid->addWidget(m_portEdit, 2, 3);
  auto* portLabel = label("&Port", m_portEdit);
  grid->addWidget(portLabel, 3, 3);
  grid->setRowStretch(4, 1);
  Read();
  ClearModifiedFlag();
}

QLineEdit* CEmailSettingsBase::Edit(int id, std::wstring& member) {
  auto* edit = RVHostPane::Named(new QLineEdit, id);
  // The member is captured by reference. It is a field of this page, and the connection has this
  // page as its context, so the reference lives as long as the slot.
  connect(edit, &QLineEdit::textChanged, this, [this, &member](const QString& text) {
    member = text.toStdWString();
    MarkModified();
  });
  return edit;
}

void CEmailSettingsBase::Read() {
  const EmailAccount account = EmailAccount::Load();
  // For example, a stored port of 25 becomes L"25" in both the edit and m_port.
  const std::wstring port = std::to_wstring(account.port);
  // Showing stored values is no edit.
  const QSignalBlocker from(m_fromEdit), to(m_toEdit), address(m_addressEdit), portBlock(m_portEdit);
  m_fromEdit->setText(QString::fromStdWString(account.sendFrom));
  m_toEdit->setText(QString::fromStdWString(account.sendTo));
  m_addressEdit->setText(QString::fromStdWString(account.address));
  m_portEdit->setText(QString::fromStdWString(port));
  m_from = account.sendFrom;
  m_to = account.sendTo;
  m_address = account.address;
  m_port = port;
}

int CEmailSettingsBase::Apply() {
  // Only a modified page is checked; an unmodified one goes to the base Apply, which returns 1
  // without writing.
  if (IsModified() && !ReadTypedPort(m_port)) {
    RVError::GetInstance()->SetError(kTypedPortTitle, RefusedPortText(m_port).c_str());
    return 0;
  }
  return EmailSettingsPage::Apply();
}

bool CEmailSettingsBase::Write() {
  // Through Apply the port has already parsed by this point; if Write is reached through Save
  // without that check, value_or(0) passes 0.
  return EmailAccount::SaveBasic(m_from, m_to, m_address, static_cast<unsigned long>(ReadTypedPort(m_port).value_or(0)));
}
