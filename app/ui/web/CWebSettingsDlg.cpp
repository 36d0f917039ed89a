/*
 * Keeps a copy of one server's web settings in members, mirrors it in check boxes and edits, and
 * writes it back on Apply. Load reads the settings under a read lock and calls Show to fill the
 * controls. Signals from the boxes and edits copy user changes into the members and mark the pane
 * dirty, while ApplyEnablingRules greys the controls that the current flags make irrelevant. Apply
 * checks the port before taking the write lock and the folders while holding it, then stores every
 * field and saves.
 */
#include "web/CWebSettingsDlg.h"

#include "RVServices/RVError.h"
#include "RVServices/SaveFailure.h"
#include "panes/PaneMessages.h"
#include "panes/ServerAccess.h"
#include "panes/TypedPort.h"
#include "settings/RVSettings.h"
#include "web/WebFolders.h"
#include "win/prompter.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Signals are blocked so that filling an edit from code does not reach OnEdit through textChanged
// and mark the pane dirty.
void SetText(QLineEdit* edit, const std::wstring& text) {
  const QSignalBlocker quiet(edit);
  edit->setText(QString::fromStdWString(text));
}

// Setting the buddy lets the label's & shortcut move focus to that control.
QLabel* Label(const char* text, QWidget* buddy) {
  auto* label = new QLabel(QString::fromUtf8(text));
  label->setBuddy(buddy);
  return label;
}

}  // namespace

CWebSettingsDlg::CWebSettingsDlg(IMainWindow* main)
    : RVHostPane(main, L"Web Settings", Traits{kTemplateId, 2, false, RV_PANEOWNER_HOST, false}) {
  BuildControls();
  // With every flag still false, only the Create box is left enabled until Load runs.
  ApplyEnablingRules();
}

CWebSettingsDlg::~CWebSettingsDlg() = default;

void CWebSettingsDlg::BuildControls() {
  auto* top = new QVBoxLayout(this);
  m_createBox = Named(new QCheckBox("&Create Web Pages"), kCreate);
  top->addWidget(m_createBox);

  auto* folders = new QGridLayout;
  m_templateEdit = Named(new QLineEdit, kTemplate);
  m_templateBrowse = Named(new QPushButton("&Browse"), kTemplateBrowse);
  folders->addWidget(Label("&Template Directory", m_templateEdit), 0, 0, 1, 2);
  folders->addWidget(m_templateEdit, 1, 0);
  folders->addWidget(m_templateBrowse, 1, 1);
  m_localBox = Named(new QCheckBox("&Local Directory"), kLocal);
  m_localEdit = Named(new QLineEdit, kLocalFolder);
  m_localBrowse = Named(new QPushButton("&Browse"), kLocalBrowse);
  folders->addWidget(m_localBox, 2, 0, 1, 2);
  folders->addWidget(m_localEdit, 3, 0);
  folders->addWidget(m_localBrowse, 3, 1);
  top->addLayout(folders);

  m_ftpBox = Named(new QCheckBox("FTP"), kFtp);
  top->addWidget(m_ftpBox);
  auto* ftp = new QGridLayout;
  m_addressEdit = Named(new QLineEdit, kAddress);
  m_pathEdit = Named(new QLineEdit, kPath);
  m_loginEdit = Named(new QLineEdit, kLogin);
  m_passwordEdit = Named(new QLineEdit, kPassword);
  m_passwordEdit->setEchoMode(QLineEdit::Password);
  ftp->addWidget(Label("&Address", m_addressEdit), 0, 0);
  ftp->addWidget(m_addressEdit, 0, 1, 1, 3);
  ftp->addWidget(Label("&Path", m_pathEdit), 1, 0);
  ftp->addWidget(m_pathEdit, 1, 1, 1, 3);
  ftp->addWidget(Label("&Login", m_loginEdit), 2, 0);
  ftp->addWidget(m_loginEdit, 2, 1);
  ftp->addWidget(Label("&Pass", m_passwordEdit), 2, 2);
  ftp->addWidget(m_passwordEdit, 2, 3);
  top->addLayout(ftp);
  m_loggingBox = Named(new QCheckBox("Extended Error Logging"), kLogging);
  top->addWidget(m_loggingBox);
  top->addStretch(1);

  connect(m_createBox, &QCheckBox::clicked, this, [this] { OnBox(m_web, m_createBox, true); });
  connect(m_ftpBox, &QCheckBox::clicked, this, [this] { OnBox(m_ftp, m_ftpBox, true); });
  connect(m_localBox, &QCheckBox::clicked, this, [this] { OnBox(m_localOn, m_localBox, true); });
  // The logging box passes false because it drives no other control's enabled state.
  connect(m_loggingBox, &QCheckBox::clicked, this, [this] { OnBox(m_logging, m_loggingBox, false); });
  const std::pair<QLineEdit*, std::wstring*> edits[] = {{m_templateEdit, &m_template}, {m_localEdit, &m_local},
                                                        {m_addressEdit, &m_address},   {m_pathEdit, &m_path},
                                                        {m_loginEdit, &m_login},       {m_passwordEdit, &m_password}};
  // Each edit writes into its own member string; the pair is captured by value, so the lambdas
  // never refer to the local array after it ends.
  for (const auto& [edit, text] : edits)
    connect(edit, &QLineEdit::textChanged, this, [this, edit = edit, text = text] { OnEdit(*text, edit); });
  connect(m_templateBrowse, &QPushButton::clicked, this, [this] { Browse(true); });
  connect(m_localBrowse, &QPushButton::clicked, this, [this] { Browse(false); });
}

// Without the settings flag, only the target server changes; the members and fields keep what they
// held.
void CWebSettingsDlg::OnServerChanged(win::WPARAM server, win::LPARAM flags) {
  m_server = ServerFromMessage(server);
  if (flags & RVPN_FLAG_SETTINGS) Load();
}

void CWebSettingsDlg::OnApply() { Apply(); }

void CWebSettingsDlg::OnReset() {
  // Unapplied edits are discarded by reading the stored settings again.
  Load();
}

void CWebSettingsDlg::OnBox(bool& flag, QCheckBox* box, bool rules) {
  flag = box->isChecked();
  if (rules) ApplyEnablingRules();
  MarkDirty();
}

void CWebSettingsDlg::OnEdit(std::wstring& text, QLineEdit* edit) {
  text = edit->text().toStdWString();
  MarkDirty();
}

void CWebSettingsDlg::ApplyEnablingRules() {
  for (QWidget* w : std::initializer_list<QWidget*>{m_templateEdit, m_templateBrowse, m_ftpBox, m_localBox})
    w->setEnabled(m_web);
  m_localEdit->setEnabled(m_web && m_localOn);
  m_localBrowse->setEnabled(m_web && m_localOn);
  for (QWidget* w : std::initializer_list<QWidget*>{m_addressEdit, m_pathEdit, m_loginEdit, m_passwordEdit, m_loggingBox})
    w->setEnabled(m_web && m_ftp);
}

void CWebSettingsDlg::Load() {
  RVSettings* settings = SettingsOf(m_server.get());
  // When the server has no settings, nothing is read and the fields keep their contents.
  if (!settings) return;
  settings->ReadLock();
  m_web = settings->GetWebEnable();
  m_template = settings->GetWebTemplateLoc();
  m_local = settings->GetWebFinalLoc();
  m_login = settings->GetWebFTPLogin();
  m_password = settings->GetWebFTPPassword();
  m_path = settings->GetWebFTPPath();
  m_address = settings->GetWebFTPAddress();
  const unsigned port = settings->GetWebFTPPort();  // a 16-bit port, never negative
  settings->ReadUnlock();
  // The port travels inside the address text: port 27015 with address ftp.host shows as
  // ftp.host:27015, while 0 or 21 leaves the address bare.
  if (port != 0 && port != 21) m_address += L":" + std::to_wstring(port);
  Show(true);
  ClearDirty();
}

void CWebSettingsDlg::Show(bool flagsFromSettings) {
  SetText(m_templateEdit, m_template);
  SetText(m_localEdit, m_local);
  SetText(m_addressEdit, m_address);
  SetText(m_loginEdit, m_login);
  SetText(m_passwordEdit, m_password);
  SetText(m_pathEdit, m_path);
  // When false, the flags come from the members, so the boxes show the user's unsaved choices.
  if (flagsFromSettings) {
    if (RVSettings* settings = SettingsOf(m_server.get())) {
      settings->ReadLock();
      m_web = settings->GetWebEnable();
      m_ftp = settings->GetWebFTPEnable();
      m_localOn = settings->GetWebLocalEnable();
      m_logging = settings->GetWebFTPDebugEnable();
      settings->ReadUnlock();
    }
  }
  m_createBox->setChecked(m_web);
  m_ftpBox->setChecked(m_ftp);
  m_localBox->setChecked(m_localOn);
  m_loggingBox->setChecked(m_logging);
  ApplyEnablingRules();
}

void CWebSettingsDlg::Apply() {
  if (!IsDirty()) return;
  RVSettings* settings = SettingsOf(m_server.get());
  if (!settings) return;
  // A port the settings cannot take is refused before anything is stored,
  // and the fields keep what was typed.
  if (const std::size_t colon = m_address.rfind(L':'); colon != std::wstring::npos) {
    const std::wstring port = m_address.substr(colon + 1);
    // Only the text after the last colon is checked. The write lock is not yet taken, so the early
    // return leaves nothing locked.
    if (!ReadTypedPort(port)) {
      RVError::GetInstance()->SetError(kTypedPortTitle, RefusedPortText(port).c_str());
      return;
    }
  }
  settings->WriteLock();
  // The settings refuse the same text; the same folder spelt otherwise (or
  // through a link) is refused here, as the pages would overwrite the
  // templates.
  bool refused = SameFolder(m_template, m_local);
  // A setter that returns 0 counts as refused, and a refusal skips the setter that follows.
  if (!refused) refused = settings->SetWebTemplateLoc(m_template) == 0;
  if (!refused) refused = settings->SetWebFinalLoc(m_local) == 0;
  if (refused) {
    RVError::GetInstance()->SetError(kSameFoldersTitle, kSameFoldersText);
    // The stored folders stay and web output goes off; the fields keep what
    // was typed, so the pane stays changed.
    m_web = false;
    m_createBox->setChecked(false);
    ApplyEnablingRules();
  }
  // This is written even after a refusal, so web output is switched off in the store too.
  settings->SetWebEnable(m_web);
  // The port is always stored as 21, because any other port stays inside the address text written
  // next.
  settings->SetWebFTPPort(21);
  settings->SetWebFTPAddress(m_address);
  settings->SetWebFTPEnable(m_ftp);
  settings->SetWebLocalEnable(m_localOn);
  settings->SetWebFTPDebugEnable(m_logging);
  settings->SetWebFTPLogin(m_login);
  settings->SetWebFTPPassword(m_password);
  settings->SetWebFTPPath(m_path);
  settings->WriteUnlock();
  // When saving fails, the pane stays dirty, so Apply can be tried again.
  if (settings->Save() != RV_OK) {
    ReportSaveFailure();
    return;
  }
  // After a refusal, the pane stays dirty because the fields still differ from what was stored.
  if (!refused) ClearDirty();
}

void CWebSettingsDlg::Browse(bool templateFolder) {
  const std::wstring title =
      templateFolder ? L"Select Appropriate Template Directory" : L"Select Directory to Create Web Pages in";
  std::wstring chosen;
  // Cancelling the dialog or choosing an empty folder changes no member or field.
  if (!win::ChooseFolder(GetWindow(), title, templateFolder ? m_template : m_local, chosen) || chosen.empty()) return;
  QLineEdit* edit = templateFolder ? m_templateEdit : m_localEdit;
  (templateFolder ? m_template : m_local) = chosen;
  // SetText blocks the edit's signal, so the member is set above and the pane is marked dirty
  // below by hand.
  SetText(edit, chosen);
  MarkDirty();
}
