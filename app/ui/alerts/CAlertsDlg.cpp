/*
 * Implements the Alerts pane for one server. The controls edit member copies: two switches, the
 * failure count as typed, and one sound path per event row. Nothing reaches the settings until
 * Apply. Load copies the settings into the members and controls under a read lock. Apply checks
 * the count, writes every value under a write lock and saves. Each edit marks the pane dirty, and
 * the mark is cleared only after a load or a successful save, so a refused count or a failed save
 * leaves Apply available.
 */
#include "alerts/CAlertsDlg.h"

#include "RVServices/TypedNumber.h"
#include "RVServices/RVError.h"
#include "RVServices/SaveFailure.h"
#include "panes/PaneMessages.h"
#include "panes/ServerAccess.h"
#include "settings/RVSettings.h"
#include "win/prompter.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <optional>

namespace {

// Row labels in Row enum order: kServerDown is 0, so "Server Goes Down" is the first row.
const wchar_t* const kEventTexts[CAlertsDlg::kRowCount] = {
    L"Server Goes Down", L"Server Goes Up", L"Buddy Joined", L"Buddy Left", L"Player Joined", L"Player Left",
};

}  // namespace

CAlertsDlg::CAlertsDlg(IMainWindow* main)
    : RVHostPane(main, L"Alerts", Traits{kTemplateId, 2, false, RV_PANEOWNER_HOST, false}) {
  BuildControls();
}

CAlertsDlg::~CAlertsDlg() = default;

std::wstring CAlertsDlg::FileNamePart(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

void CAlertsDlg::BuildControls() {
  auto* layout = new QVBoxLayout(this);

  auto* email = new QGroupBox("Email");
  auto* emailGrid = new QGridLayout(email);
  m_emailBox = Named(new QCheckBox("&Send email when server goes down/comes up"), kEmailUse);
  emailGrid->addWidget(m_emailBox, 0, 0, 1, 3);
  m_failuresEdit = Named(new QLineEdit, kFailures);
  // A count: a sign or a letter would be read as a number the settings
  // refuse, or as 0, without a word.
  m_failuresEdit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_failuresEdit));
  m_failuresEdit->setMaximumWidth(60);
  auto* after = new QLabel("Send &after");
  after->setBuddy(m_failuresEdit);
  emailGrid->addWidget(after, 1, 0);
  emailGrid->addWidget(m_failuresEdit, 1, 1);
  emailGrid->addWidget(new QLabel("timeout(s)"), 1, 2);
  emailGrid->setColumnStretch(3, 1);
  layout->addWidget(email);

  auto* audio = new QGroupBox("&Audio");
  auto* audioLayout = new QVBoxLayout(audio);
  m_list = Named(new QTreeWidget, kEventList);
  m_list->setRootIsDecorated(false);
  m_list->setColumnCount(2);
  m_list->setHeaderLabels({"Event", "Sound (leave blank to disable)"});
  m_list->setColumnWidth(0, 105);
  m_list->setColumnWidth(1, 175);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  for (const wchar_t* text : kEventTexts)
    m_list->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromWCharArray(text), QString()}));
  // The event names stay readable whatever the font.
  int widest = 0;
  for (const wchar_t* text : kEventTexts)
    widest = std::max(widest, m_list->fontMetrics().horizontalAdvance(QString::fromWCharArray(text)));
  // Column 0 is at least 105 pixels, or the widest event name plus 12 pixels of room.
  m_list->setColumnWidth(0, std::max(105, widest + 12));
  audioLayout->addWidget(m_list);
  auto* buttons = new QHBoxLayout;
  m_browse = Named(new QPushButton("&Browse"), kBrowse);
  m_delete = Named(new QPushButton("&Delete"), kDelete);
  m_soundBox = Named(new QCheckBox("&Use Sounds"), kSoundUse);
  buttons->addWidget(m_browse);
  buttons->addWidget(m_delete);
  buttons->addStretch(1);
  buttons->addWidget(m_soundBox);
  audioLayout->addLayout(buttons);
  layout->addWidget(audio, 1);

  // Browse and Delete act on the selected row, so they stay off until a row is clicked.
  m_browse->setEnabled(false);
  m_delete->setEnabled(false);

  connect(m_emailBox, &QCheckBox::clicked, this, [this] {
    // The member is toggled rather than read from the box; the two stay in step because Load sets
    // both.
    m_emailUse = !m_emailUse;
    MarkDirty();
  });
  connect(m_soundBox, &QCheckBox::clicked, this, [this] {
    m_soundUse = !m_soundUse;
    MarkDirty();
  });
  connect(m_failuresEdit, &QLineEdit::textChanged, this, [this](const QString& text) {
    m_failures = text.toStdWString();
    MarkDirty();
  });
  connect(m_list, &QTreeWidget::itemClicked, this, [this] { OnListClicked(); });
  connect(m_browse, &QPushButton::clicked, this, [this] { ChooseWaveFile(); });
  connect(m_delete, &QPushButton::clicked, this, [this] { ClearSelectedFile(); });
}

void CAlertsDlg::OnServerChanged(win::WPARAM server, win::LPARAM flags) {
  // Refresh results leave unapplied edits alone.
  if (!(flags & RVPN_FLAG_SETTINGS)) return;
  // When the message names no server, the controls keep their last values but the pane is still
  // marked clean.
  m_server = ServerFromMessage(server);
  if (m_server) Load();
  ClearDirty();
}

void CAlertsDlg::OnApply() { Apply(); }

void CAlertsDlg::OnReset() {
  Load();
  ClearDirty();
}

void CAlertsDlg::Load() {
  RVSettings* settings = SettingsOf(m_server.get());
  if (!settings) return;
  settings->ReadLock();
  m_emailUse = settings->GetEmailUse();
  m_soundUse = settings->GetSoundUse();
  m_files[kServerUp] = settings->GetSoundServerUp();
  m_files[kServerDown] = settings->GetSoundServerDown();
  m_files[kBuddyJoined] = settings->GetSoundBudJoin();
  m_files[kBuddyLeft] = settings->GetSoundBudLeft();
  m_files[kPlayerJoined] = settings->GetSoundPlayerJoin();
  m_files[kPlayerLeft] = settings->GetSoundPlayerLeft();
  const int failures = settings->GetEmailNumFailuresBeforeSend();
  settings->ReadUnlock();
  m_soundBox->setChecked(m_soundUse);
  m_emailBox->setChecked(m_emailUse);
  // setText fires textChanged, which marks the pane dirty; that is why both callers clear the mark
  // after Load. setChecked does not emit clicked, so the switch members are not toggled here.
  m_failuresEdit->setText(QString::number(failures));
  m_failures = std::to_wstring(failures);
  for (int row = 0; row < kRowCount; ++row) ShowFile(row);
}

bool CAlertsDlg::Apply() {
  RVSettings* settings = SettingsOf(m_server.get());
  // With no settings to write, Apply counts as success.
  if (!settings) return true;
  // A count the settings cannot take is refused before anything is stored,
  // and the field keeps what was typed.
  const std::optional<int> failures = ReadTypedNumber(m_failures, 0, INT_MAX);
  if (!failures) {
    RVError::GetInstance()->SetError(kTypedNumberTitle,
                                     RefusedNumberText(L"\"Send after\" count", m_failures, 0, INT_MAX).c_str());
    return false;
  }
  // All values are stored under one write lock before Save is called.
  settings->WriteLock();
  settings->SetEmailUse(m_emailUse);
  settings->SetSoundUse(m_soundUse);
  settings->SetSoundServerUp(m_files[kServerUp]);
  settings->SetSoundServerDown(m_files[kServerDown]);
  settings->SetSoundPlayerJoin(m_files[kPlayerJoined]);
  settings->SetSoundPlayerLeft(m_files[kPlayerLeft]);
  settings->SetSoundBudJoin(m_files[kBuddyJoined]);
  settings->SetSoundBudLeft(m_files[kBuddyLeft]);
  settings->SetEmailNumFailuresBeforeSend(*failures);
  settings->WriteUnlock();
  // A failed save returns before ClearDirty, so the pane stays dirty.
  if (settings->Save() != RV_OK) {
    ReportSaveFailure();
    return false;
  }
  ClearDirty();
  return true;
}

int CAlertsDlg::SelectedRow() const {
  QTreeWidgetItem* item = m_list->currentItem();
  // Gives -1 when no item is current.
  return item ? m_list->indexOfTopLevelItem(item) : -1;
}

void CAlertsDlg::OnListClicked() {
  if (SelectedRow() < 0) return;
  m_browse->setEnabled(true);
  m_delete->setEnabled(true);
}

void CAlertsDlg::ShowFile(int row) {
  if (QTreeWidgetItem* item = m_list->topLevelItem(row))
    item->setText(1, QString::fromStdWString(FileNamePart(m_files[row])));
}

void CAlertsDlg::ChooseWaveFile() {
  win::FileChooserRequest request;
  request.owner = GetWindow();
  request.title = L"Select Wave File";
  request.filter = L"(Wave Files) *.wav (*.wav);;(All files) *.* (*)";
  std::wstring path;
  if (!win::ChooseFile(request, path)) return;
  const int row = SelectedRow();
  // The row is read after the chooser closes, and the range check also covers the case where no
  // item is current.
  if (row < 0 || row >= kRowCount) return;
  // The full path is stored, while the list shows only the file name.
  m_files[row] = path;
  ShowFile(row);
  MarkDirty();
}

void CAlertsDlg::ClearSelectedFile() {
  const int row = SelectedRow();
  if (row < 0 || row >= kRowCount) return;
  // An empty path turns off the sound for that event, as the column header tells the user.
  m_files[row].clear();
  ShowFile(row);
  MarkDirty();
}
