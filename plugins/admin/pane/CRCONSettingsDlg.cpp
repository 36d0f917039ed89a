/*
 * The settings page for the shown server's password, remember flag and console line limit. User
 * edits are copied into m_password, m_lines and m_remember as they happen. m_modified drives the
 * host's Apply and Reset buttons through MarkModified and ClearModified. SetServer with
 * kLoadSettings takes the values from the session. Apply pushes them to the session and then
 * writes them to the store. Reset reads the store back into the session and the page. m_loading
 * keeps text set by the code from counting as a user edit.
 */
#include "admin/CRCONSettingsDlg.h"

#include "RVFramework/RVPluginPaneBase.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/QFNumber.h"
#include "RVServices/SaveFailure.h"
#include "admin/IRCONData.h"
#include "admin/RCONStoredSettings.h"
#include "admin/StringBuffer.h"
#include "win/window.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

CRCONSettingsDlg::CRCONSettingsDlg(win::HWND paneWindow, admin::SessionOf sessionOf, QWidget* parent)
    : QWidget(parent), m_paneWindow(paneWindow), m_sessionOf(sessionOf) {
  setObjectName(QStringLiteral("dlg150"));
  m_passwordEdit = RVPluginPaneBase::Named(new QLineEdit(this), 1005);
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  m_rememberBox = RVPluginPaneBase::Named(new QCheckBox(QStringLiteral("&Remember Password"), this), 1004);
  m_linesEdit = RVPluginPaneBase::Named(new QLineEdit(this), 1006);
  // Accepts only digits, the empty string included; the range is enforced at Apply by
  // CorrectLines.
  m_linesEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_linesEdit));
  auto* linesLabel = new QLabel(QStringLiteral("&Number of Console Lines Displayed:"), this);
  linesLabel->setBuddy(m_linesEdit);

  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Password"), this), 0, 0);
  layout->addWidget(m_passwordEdit, 1, 0);
  layout->addWidget(m_rememberBox, 1, 1, 1, 2);
  layout->addWidget(linesLabel, 2, 0, 1, 3);
  layout->addWidget(m_linesEdit, 3, 0);
  layout->addWidget(new QLabel(QStringLiteral("lines"), this), 3, 1);
  layout->setColumnStretch(2, 1);
  layout->setRowStretch(4, 1);

  // textChanged also fires for setText calls made by the code, so MarkModified checks m_loading.
  connect(m_passwordEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_password = text.toStdWString();
    MarkModified();
  });
  connect(m_linesEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_lines = text.toStdWString();
    MarkModified();
  });
  // The state the user left the box in, never a toggle of ours: a toggle
  // would drift from the box whenever the two disagreed.
  connect(m_rememberBox, &QCheckBox::clicked, this, [this] {
    m_remember = m_rememberBox->isChecked();
    MarkModified();
  });
}

IRCONData* CRCONSettingsDlg::Session() const {
  RVPluginServerStruct* server = m_server.Get();
  return server && m_sessionOf ? m_sessionOf(server) : nullptr;
}

void CRCONSettingsDlg::MarkModified() {
  // Only the first edit sends the enable messages; later edits, and changes made under m_loading,
  // send nothing.
  if (m_loading || m_modified) return;
  m_modified = true;
  win::SendMessage(m_paneWindow, RVHM_PLUGINAPPLYENABLE, 1, 0);
  win::SendMessage(m_paneWindow, RVHM_PLUGINRESETENABLE, 1, 0);
}

void CRCONSettingsDlg::ClearModified() {
  m_modified = false;
  win::SendMessage(m_paneWindow, RVHM_PLUGINAPPLYENABLE, 0, 0);
  win::SendMessage(m_paneWindow, RVHM_PLUGINRESETENABLE, 0, 0);
}

void CRCONSettingsDlg::ShowValues() {
  // While set, the textChanged handlers still copy the values but do not mark the page modified.
  m_loading = true;
  m_passwordEdit->setText(QString::fromStdWString(m_password));
  m_linesEdit->setText(QString::fromStdWString(m_lines));
  m_rememberBox->setChecked(m_remember);
  m_loading = false;
}

int CRCONSettingsDlg::SetServer(RVPluginServerStruct* server, win::LPARAM flags) {
  m_server.Set(server);
  IRCONData* session = Session();
  const bool usable = session != nullptr;
  // Disabled only when a server is shown that has no session; with no server the page stays
  // enabled.
  setEnabled(usable || !server);
  // Without kLoadSettings, a server or a session, the fields keep whatever they hold.
  if (!server || !(flags & kLoadSettings) || !session) return 1;
  session->GetRememberPassword(m_remember);
  m_password = session->GetPassword();
  // The limit is shown as decimal text, such as "1500".
  m_lines = std::to_wstring(session->GetConsoleBuffer()->GetMaxLines());
  ShowValues();
  // Cleared without ClearModified, so no enable messages go to the host here.
  m_modified = false;
  return 1;
}

std::wstring CRCONSettingsDlg::CorrectLines(const std::wstring& text) {
  // Clamps the leading number into the buffer's range: "5" gives "12", "2000" gives "1500", and
  // "300" is returned as given.
  const long long value = QFLeadingNumber(text);
  if (value < StringBuffer::kMinLines) return std::to_wstring(StringBuffer::kMinLines);
  if (value > StringBuffer::kMaxLines) return std::to_wstring(StringBuffer::kMaxLines);
  return text;
}

int CRCONSettingsDlg::Apply(win::WPARAM, win::LPARAM) {
  // With no edits, Apply writes nothing, to the session or to the store.
  if (!m_modified) return 1;
  RVPluginServerStruct* server = m_server.Get();
  IRCONData* session = Session();
  if (!server || !session) return 1;
  session->SetRememberPassword(m_remember);
  session->SetPassword(m_password);
  const std::wstring corrected = CorrectLines(m_lines);
  if (corrected != m_lines) {
    m_lines = corrected;
    // The corrected value is shown under m_loading so it does not mark the page modified again;
    // for example, "5" becomes "12".
    m_loading = true;
    m_linesEdit->setText(QString::fromStdWString(m_lines));
    m_loading = false;
  }
  // The text is within kMinLines..kMaxLines by now; lowering the limit drops the buffer's oldest
  // lines.
  session->GetConsoleBuffer()->SetMaxLines(static_cast<unsigned>(QFLeadingInt(m_lines)));
  // The session takes them at once; a store that did not is told, and Apply
  // stays for another try.
  if (!RCONStoredSettings::Write(server->settingsKey, m_password, m_remember, m_lines)) {
    ReportSaveFailure();
    return 1;
  }
  // Buttons are disabled only after a successful write.
  ClearModified();
  return 1;
}

int CRCONSettingsDlg::Reset(win::WPARAM, win::LPARAM) {
  RVPluginServerStruct* server = m_server.Get();
  IRCONData* session = Session();
  if (server && session) {
    const RCONStoredSettings stored =
        RCONStoredSettings::Read(server->settingsKey, RCONStoredSettings::kResetBufferLength);
    // The stored values replace both the page's values and the session's.
    m_password = stored.password;
    m_lines = stored.bufferLengthText;
    m_remember = stored.remember;
    session->SetRememberPassword(m_remember);
    session->SetPassword(m_password);
    // The limit is applied only when the stored length is positive; otherwise the buffer keeps its
    // limit while the box shows the stored text.
    if (stored.bufferLength > 0) session->GetConsoleBuffer()->SetMaxLines(static_cast<unsigned>(stored.bufferLength));
  }
  // Runs even without a server or session, showing the page's last values again and disabling the
  // buttons.
  ShowValues();
  ClearModified();
  return 1;
}

int CRCONSettingsDlg::Show(bool show) {
  setVisible(show);
  return 1;
}
