/*
 * Builds the Icon Settings pane and keeps a copy of each control's value in members: the check
 * boxes' flags, each number field's last accepted text, and the chosen icon file. The combo box is
 * filled with the icon manager's plug-in names without extensions. A server change carrying the
 * settings flag, or a reset, runs Load, which copies the server's settings into the members and
 * controls under a read lock. Apply writes the members back under a write lock, saves, and asks
 * the server manager to apply the icon settings. Number fields are range-checked on every change,
 * and an emptied field is filled in when it loses focus.
 */
#include "icons/CIconSettingsDlg.h"

#include "RVServices/QFNumber.h"
#include "RVServices/RVError.h"
#include "RVServices/SaveFailure.h"
#include "icons/MultipleIconManager.h"
#include "panes/PaneMessages.h"
#include "panes/PaneWidgets.h"
#include "panes/ServerAccess.h"
#include "servers/MultipleServerManager.h"
#include "settings/RVSettings.h"
#include "status/CComboBoxWide.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace {

constexpr int kReadLength = 19;
// Added to the chosen combo text, so entry "Tray" is stored as L"Tray.rvi".
constexpr const wchar_t* kExtension = L".rvi";

// The file name without its extension (the text before the last '.').
QString BaseName(const std::wstring& fileName) {
  // Cuts at the last dot only: "a.b.rvi" gives "a.b", and a name with no dot comes back whole.
  const std::size_t dot = fileName.rfind(L'.');
  return QString::fromStdWString(dot == std::wstring::npos ? fileName : fileName.substr(0, dot));
}

}  // namespace

CIconSettingsDlg::CIconSettingsDlg(IMainWindow* main)
    : RVHostPane(main, L"Icon Settings", Traits{kTemplateId, 2, false, RV_PANEOWNER_HOST, false}) {
  BuildControls();
  FillIconList();
}

CIconSettingsDlg::~CIconSettingsDlg() = default;

void CIconSettingsDlg::BuildControls() {
  auto* grid = new QGridLayout(this);
  int row = 0;
  grid->addWidget(new QLabel(QStringLiteral("Icon Display Settings")), row++, 0, 1, 3);
  grid->addWidget(EtchedLine(), row++, 0, 1, 3);
  m_icons = Named(new CComboBoxWide, kIconList);
  auto* iconLabel = new QLabel(QStringLiteral("&Icon"));
  iconLabel->setBuddy(m_icons);
  grid->addWidget(iconLabel, row, 0);
  grid->addWidget(m_icons, row++, 1, 1, 2);
  m_alwaysBox = Named(new QCheckBox(QStringLiteral("&Always display icon when active")), kAlways);
  grid->addWidget(m_alwaysBox, row++, 0, 1, 3);
  m_displayWhen = Named(new QLabel(QStringLiteral("Display When:")), kDisplayWhen);
  grid->addWidget(m_displayWhen, row++, 0, 1, 3);
  m_upBox = Named(new QCheckBox(QStringLiteral("&Up")), kUp);
  m_downBox = Named(new QCheckBox(QStringLiteral("&Down")), kDown);
  grid->addWidget(m_upBox, row, 0);
  grid->addWidget(m_downBox, row++, 1);
  auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this);
  m_aboveBox = Named(new QCheckBox(QStringLiteral("&Greater than")), kAbove);
  m_aboveEdit = Named(new QLineEdit, kAboveNum);
  m_belowBox = Named(new QCheckBox(QStringLiteral("&Less than")), kBelow);
  m_belowEdit = Named(new QLineEdit, kBelowNum);
  // Both fields share one validator, which admits empty text. Empty fields are therefore handled
  // in OnNumberTyped and eventFilter.
  for (QLineEdit* edit : {m_aboveEdit, m_belowEdit}) {
    edit->setValidator(digits);
    edit->setMaximumWidth(80);
    // The pane watches these fields for FocusOut in eventFilter.
    edit->installEventFilter(this);
  }
  grid->addWidget(m_aboveBox, row, 0);
  grid->addWidget(m_aboveEdit, row++, 1);
  grid->addWidget(m_belowBox, row, 0);
  grid->addWidget(m_belowEdit, row++, 1);
  m_buddyBox = Named(new QCheckBox(QStringLiteral("&Buddy")), kBuddy);
  grid->addWidget(m_buddyBox, row++, 0);
  grid->addWidget(EtchedLine(), row++, 0, 1, 3);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(2, 1);

  connect(m_alwaysBox, &QCheckBox::clicked, this, [this] { OnAlwaysClicked(); });
  const std::pair<QCheckBox*, bool*> flags[] = {
      {m_upBox, &m_up}, {m_downBox, &m_down}, {m_aboveBox, &m_above}, {m_belowBox, &m_below}, {m_buddyBox, &m_buddies}};
  // Each slot flips its own member instead of reading the box. setChecked in Load emits no
  // clicked, so the member and the box stay paired.
  for (const auto& [box, flag] : flags)
    connect(box, &QCheckBox::clicked, this, [this, flag = flag] {
      *flag = !*flag;
      MarkDirty();
    });
  connect(m_aboveEdit, &QLineEdit::textChanged, this,
          [this] { OnNumberTyped(m_aboveEdit, m_aboveText, 0, 9998, kAboveRange); });
  connect(m_belowEdit, &QLineEdit::textChanged, this,
          [this] { OnNumberTyped(m_belowEdit, m_belowText, 1, 9999, kBelowRange); });
  // activated is emitted only on a user's choice, not by setCurrentIndex in FillIconList or Load,
  // so only a user pick rewrites m_iconFile here.
  connect(m_icons, &QComboBox::activated, this, [this](int index) {
    m_iconFile = m_icons->itemText(index).toStdWString() + kExtension;
    MarkDirty();
  });
}

void CIconSettingsDlg::FillIconList() {
  if (MultipleIconManager* icons = MultipleIconManager::GetInstance()) {
    const PtrList& names = icons->GetIconPluginNames();
    void* position = names.GetHeadPosition();
    while (position) {
      const auto* name = static_cast<const wchar_t*>(names.GetNext(position));
      // Null names are skipped.
      if (name) m_icons->AddSorted(BaseName(name), QVariant());
    }
  }
  // This selects the first entry on screen only; m_iconFile stays empty until Load or a user pick
  // sets it.
  if (m_icons->count() > 0) m_icons->setCurrentIndex(0);
}

int CIconSettingsDlg::FindIconEntry(const QStringList& names, const std::wstring& stored) {
  const QString base = BaseName(stored);
  // An exact match wins over any prefix: with names {"Blue", "Bluebird"}, stored "bluebird.rvi"
  // has base "bluebird" and gives 1.
  for (int i = 0; i < names.size(); ++i)
    if (names[i].compare(base, Qt::CaseInsensitive) == 0) return i;
  // n % size visits 1, 2, and so on up to size - 1, then 0, so the first entry is tried last. For
  // example, with {"Blue", "Bluebird"}, "Blu.rvi" gives 1. With no names the loop never runs, so
  // there is no modulo by zero.
  for (int n = 1; n <= names.size(); ++n) {
    const int i = n % names.size();
    if (names[i].startsWith(base, Qt::CaseInsensitive)) return i;
  }
  return -1;
}

void CIconSettingsDlg::EnableConditions() {
  // "Always" disables every condition control and the label, while the flags keep their values for
  // later.
  const bool enable = !m_always;
  for (QWidget* w : std::initializer_list<QWidget*>{m_upBox, m_downBox, m_aboveBox, m_belowBox, m_buddyBox,
                                                    m_aboveEdit, m_belowEdit, m_displayWhen})
    w->setEnabled(enable);
}

void CIconSettingsDlg::OnAlwaysClicked() {
  // Toggled from the member; the box is set by Load through setChecked, which emits no clicked.
  m_always = !m_always;
  EnableConditions();
  MarkDirty();
}

void CIconSettingsDlg::OnNumberTyped(QLineEdit* field, std::wstring& accepted, int low, int high,
                                     const wchar_t* rangeText) {
  const std::wstring text = field->text().toStdWString();
  // m_settingText is set by Load and by the refusal below; the text is then taken without a range
  // check and without marking the pane dirty.
  if (m_settingText) {
    // The pane's own writing (a load, or the old text put back) is taken as it is.
    accepted = text;
    return;
  }
  // Only the leading characters are read. For example, "10000" in Less than gives 10000, which is
  // above 9999, so it is refused.
  const long long value = QFLeadingNumber(std::wstring_view(text).substr(0, kReadLength));
  // Empty text is accepted so the user can clear a field while typing; eventFilter fills it in on
  // focus out.
  if (text.empty() || (value >= low && value <= high)) {
    accepted = text;
    MarkDirty();
    return;
  }
  RVError::GetInstance()->SetError(kErrorTitle, rangeText);
  // The flag makes the textChanged raised by setText store the old text unchecked. For example,
  // typing "9999" after "999" into Greater than reports the error and puts "999" back.
  m_settingText = true;
  field->setText(QString::fromStdWString(accepted));
  m_settingText = false;
}

bool CIconSettingsDlg::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    // These writes run with m_settingText false, so OnNumberTyped range-checks them and marks the
    // pane dirty: "0" fits Greater than and "1" fits Less than.
    if (watched == m_aboveEdit && m_aboveText.empty()) m_aboveEdit->setText(QStringLiteral("0"));
    if (watched == m_belowEdit && m_belowText.empty()) m_belowEdit->setText(QStringLiteral("1"));
  }
  // The event is always passed on, never consumed here.
  return RVHostPane::eventFilter(watched, event);
}

void CIconSettingsDlg::OnServerChanged(win::WPARAM server, win::LPARAM flags) {
  m_server = ServerFromMessage(server);
  // Without the settings flag only the server is replaced, and the controls keep the values they
  // show.
  if (flags & RVPN_FLAG_SETTINGS) Load();
}

void CIconSettingsDlg::OnApply() { Apply(); }

void CIconSettingsDlg::OnReset() {
  Load();
}

void CIconSettingsDlg::Load() {
  RVSettings* settings = SettingsOf(m_server.get());
  // With no settings, the members and controls are left unchanged.
  if (!settings) return;
  // All values are copied under the lock, and the lock is released before any control is touched.
  settings->ReadLock();
  m_above = settings->GetIconDisplayAbove();
  m_below = settings->GetIconDisplayBelow();
  m_down = settings->GetIconDisplayDown();
  m_up = settings->GetIconDisplayUp();
  m_buddies = settings->GetIconDisplayBuddies();
  const int aboveNum = settings->GetIconDisplayAboveNum();
  const int belowNum = settings->GetIconDisplayBelowNum();
  m_always = settings->GetIconDisplayAlways();
  m_iconFile = settings->GetIconPlugin();
  settings->ReadUnlock();

  m_aboveBox->setChecked(m_above);
  m_belowBox->setChecked(m_below);
  m_downBox->setChecked(m_down);
  m_upBox->setChecked(m_up);
  m_buddyBox->setChecked(m_buddies);
  // With the flag set, each setText stores the number's text in m_aboveText or m_belowText without
  // a range check or dirty mark.
  m_settingText = true;
  m_aboveEdit->setText(QString::number(aboveNum));
  m_belowEdit->setText(QString::number(belowNum));
  m_settingText = false;
  m_alwaysBox->setChecked(m_always);
  // Enables or disables the conditions according to the loaded m_always.
  EnableConditions();

  // With an empty stored file, the first entry is shown while m_iconFile stays empty. When an
  // entry is found, m_iconFile keeps the stored name as it is.
  if (m_iconFile.empty()) {
    if (m_icons->count() > 0) m_icons->setCurrentIndex(0);
  } else {
    QStringList names;
    for (int i = 0; i < m_icons->count(); ++i) names << m_icons->itemText(i);
    const int entry = FindIconEntry(names, m_iconFile);
    // With no match, the combo keeps whatever selection it had.
    if (entry >= 0) m_icons->setCurrentIndex(entry);
  }
  // The controls and members now hold the stored values, so the pane starts clean.
  ClearDirty();
}

void CIconSettingsDlg::Apply() {
  RVSettings* settings = SettingsOf(m_server.get());
  if (!settings) return;
  // An emptied Less than field shows 1 only once it loses the focus; applied
  // by keyboard before that it would store 0, which the field never takes.
  if (m_belowText.empty()) {
    RVError::GetInstance()->SetError(kErrorTitle, kBelowRange);
    return;
  }
  // Every member is written under one write lock, and Save runs only after the lock is released.
  settings->WriteLock();
  settings->SetIconDisplayAlways(m_always);
  settings->SetIconDisplayUp(m_up);
  settings->SetIconDisplayDown(m_down);
  settings->SetIconDisplayAbove(m_above);
  settings->SetIconDisplayBelow(m_below);
  settings->SetIconDisplayBuddies(m_buddies);
  settings->SetIconDisplayAboveNum(QFLeadingInt(m_aboveText));
  settings->SetIconDisplayBelowNum(QFLeadingInt(m_belowText));
  settings->SetIconPlugin(m_iconFile);
  settings->WriteUnlock();
  // The save result is kept, but ApplyIconSettings runs even when the save fails.
  const bool saved = settings->Save() == RV_OK;
  if (MultipleServerManager* manager = MultipleServerManager::GetInstance()) {
    // The server's index is passed in as a hint and stored back afterwards.
    int hint = m_server->index;
    manager->ApplyIconSettings(m_server->handle, &hint);
    m_server->index = hint;
  }
  // After a failed save, ClearDirty is skipped and the pane stays dirty.
  if (!saved) {
    ReportSaveFailure();
    return;
  }
  ClearDirty();
}
