/*
 * Edits a server's join parameters and starts the join. OnServerChanged fills the property list
 * from the settings, under "Required" and "Optional" category rows, with each row's item data set
 * to its parameter id. m_filled holds the ids of required parameters that have a non-empty value,
 * and Join is enabled only while its size equals m_requiredCount. Edits from the list's callbacks
 * mark the pane dirty. OnApply writes every row back and saves, OnReset reloads the values, and
 * both depend on the row layout that OnServerChanged built. Settings are read or written only
 * inside SettingsRead or SettingsWrite scopes.
 */
#include "join/CJoinDlg.h"

#include "RVServices/SaveFailure.h"
#include "join/CPropertyListCtrl.h"
#include "panes/PaneMessages.h"
#include "panes/ServerAccess.h"
#include "panes/SettingsSection.h"
#include "servers/MultipleServerManager.h"
#include "win/prompter.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

using Kind = CPropertyListCtrl::Kind;

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

// Passwords get a masked edit and booleans a check box; every other type gets a plain edit. The
// caller picks the file-name row for the application itself.
Kind KindOf(const JoinParamStruct& param) {
  switch (param.type) {
    case JOIN_PARAM_TYPE_PASSWORD:
      return Kind::MaskedEdit;
    case JOIN_PARAM_TYPE_BOOLEAN:
      return Kind::Check;
    default:
      return Kind::Edit;
  }
}

// What a row shows for a stored value: a boolean is ticked unless it is
// exactly "FALSE".
QVariant ShownValue(const JoinParamStruct& param) {
  // Example: "FALSE" shows unticked, while "false", "TRUE" or an empty value all show ticked.
  if (param.type == JOIN_PARAM_TYPE_BOOLEAN) return param.value != L"FALSE";
  return Q(param.value);
}

}  // namespace

CJoinDlg::CJoinDlg(IMainWindow* main)
    : RVHostPane(main, L"Join", Traits{kTemplateId, 3, false, RV_PANEOWNER_SERVERLIST, false}) {
  auto* layout = new QVBoxLayout(this);
  m_list = Named(new CPropertyListCtrl, kList);
  layout->addWidget(m_list, 1);
  m_description = Named(new QTextEdit, kDescription);
  m_description->setReadOnly(true);
  // Tall enough for three text lines plus 10 pixels of frame.
  m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 3 + 10);
  layout->addWidget(m_description);
  auto* row = new QHBoxLayout;
  m_minimizeBox = Named(new QCheckBox("&Minimize on Join"), kMinimize);
  m_join = Named(new QPushButton("&Join"), kJoin);
  m_join->setAutoDefault(false);
  row->addWidget(m_minimizeBox);
  row->addStretch(1);
  row->addWidget(m_join);
  layout->addLayout(row);

  m_list->onSelectionChanged = [this](int r) { OnSelectionChanged(r); };
  m_list->onItemChanged = [this](int r) { OnItemChanged(r); };
  m_list->onBrowse = [this](int r) { OnBrowse(r); };
  connect(m_join, &QPushButton::clicked, this, [this] { Join(); });
  connect(m_minimizeBox, &QCheckBox::clicked, this, [this] { OnMinimizeClicked(); });
}

CJoinDlg::~CJoinDlg() = default;

void CJoinDlg::UpdateJoinButton() {
  // Example: three required parameters with two filled leave Join disabled; with no required
  // parameters both sides are 0 and Join is enabled.
  m_join->setEnabled(m_requiredCount == static_cast<int>(m_filled.size()));
}

void CJoinDlg::OnServerChanged(win::WPARAM wParam, win::LPARAM flags) {
  // m_server follows every message, but the list is rebuilt only when the flags carry
  // RVPN_FLAG_SETTINGS and the server has settings.
  m_server = ServerFromMessage(wParam);
  RVSettings* settings = SettingsOf(m_server.get());
  if (!m_server || !(flags & RVPN_FLAG_SETTINGS) || !settings) return;

  std::wstring applicationHint;
  {
    SettingsRead read(settings);
    m_list->ResetContent();
    m_requiredCount = 0;
    m_filled.clear();
    const JoinParamMap& params = settings->GetJoinParamMap();
    auto add = [this](int id, const JoinParamStruct& param, Kind kind) {
      const int row = m_list->AddItem(kind, Q(param.name), ShownValue(param));
      m_list->SetItemData(row, id);
    };
    m_list->AddCategory("Required");
    for (const auto& [id, param] : params) {
      if (!param.required) continue;
      // A required parameter counts whether or not it has a value; only a non-empty one enters
      // m_filled.
      ++m_requiredCount;
      add(id, param, id == JOIN_PARAM_ID_APPLICATION ? Kind::FileName : KindOf(param));
      if (!param.value.empty()) m_filled.insert(id);
    }
    m_list->AddCategory("Optional");
    // The custom parameter is skipped here so that it can be placed last below.
    for (const auto& [id, param] : params)
      if (!param.required && id != JOIN_PARAM_ID_CUSTOM) add(id, param, KindOf(param));
    // The user's own parameters end the list, whatever the plug-in declared.
    auto custom = params.find(JOIN_PARAM_ID_CUSTOM);
    if (custom != params.end()) add(JOIN_PARAM_ID_CUSTOM, custom->second, Kind::Edit);
    if (auto app = params.find(JOIN_PARAM_ID_APPLICATION); app != params.end())
      applicationHint = app->second.description;
    m_minimize = settings->GetMinimizeOnJoin() ? 1 : 0;
  }
  UpdateJoinButton();
  {
    const QSignalBlocker quiet(m_list);
    // Row 0 is the "Required" category row, so row 1 is the first parameter after it. The
    // application's description, set just below, is what shows first.
    m_list->SetCurSel(1);
  }
  m_description->setPlainText(Q(applicationHint));
  m_minimizeBox->setChecked(m_minimize != 0);
  // The pane now matches the settings, so there is nothing to apply.
  ClearDirty();
}

void CJoinDlg::OnSelectionChanged(int row) {
  RVSettings* settings = SettingsOf(m_server.get());
  std::wstring text;
  if (row >= 0 && settings) {
    SettingsRead read(settings);
    if (const JoinParamStruct* param = settings->GetJoinParam(m_list->GetItemData(row))) text = param->description;
  }
  m_description->setPlainText(Q(text));
}

void CJoinDlg::OnItemChanged(int row) {
  RVSettings* settings = SettingsOf(m_server.get());
  if (row >= 0 && settings) {
    const int id = m_list->GetItemData(row);
    bool required = false;
    {
      SettingsRead read(settings);
      const JoinParamStruct* param = settings->GetJoinParam(id);
      required = param && param->required;
    }
    if (required) {
      const QVariant value = m_list->GetItemValue(row);
      // Only text values change m_filled. A required boolean's check box gives a bool and leaves
      // m_filled as it was.
      if (value.typeId() == QMetaType::QString) {
        if (value.toString().isEmpty()) m_filled.erase(id);
        else m_filled.insert(id);
      }
      UpdateJoinButton();
    }
  } else {
    // An edit with no server, no settings or no row disables Join until the list is filled again.
    m_join->setEnabled(false);
  }
  MarkDirty();
}

void CJoinDlg::OnBrowse(int row) {
  win::FileChooserRequest request;
  request.owner = GetWindow();
  request.title = kBrowseTitle;
  request.filter = std::wstring(kExecutableFilter) + L";;" + kAllFilesFilter;
  request.selectedFilter = kAllFilesFilter;
  std::wstring path;
  // A cancelled chooser leaves the row unchanged. An empty path that is accepted clears the row
  // and takes the application out of m_filled.
  if (!win::ChooseFile(request, path)) return;
  m_list->SetItemValue(row, Q(path));
  // Only the application's id is tracked here; a browsed value in any other row changes nothing in
  // m_filled.
  if (m_list->GetItemData(row) == JOIN_PARAM_ID_APPLICATION) {
    if (path.empty()) m_filled.erase(JOIN_PARAM_ID_APPLICATION);
    else m_filled.insert(JOIN_PARAM_ID_APPLICATION);
  }
  UpdateJoinButton();
  MarkDirty();
}

void CJoinDlg::OnMinimizeClicked() {
  m_minimize = m_minimizeBox->isChecked() ? 1 : 0;
  MarkDirty();
}

void CJoinDlg::OnApply() {
  RVSettings* settings = SettingsOf(m_server.get());
  if (!settings) return;
  {
    SettingsWrite write(settings);
    for (int row = 0; row < m_list->GetRowCount(); ++row) {
      const int id = m_list->GetItemData(row);
      // The category rows get no item data in this file, and rows whose id is 0 are not written.
      if (id == 0) continue;
      const QVariant value = m_list->GetItemValue(row);
      // A check box is written as exactly "TRUE" or "FALSE", which ShownValue reads back
      // correctly.
      const std::wstring text = value.typeId() == QMetaType::Bool ? (value.toBool() ? L"TRUE" : L"FALSE")
                                                                   : value.toString().toStdWString();
      // A value the settings refuse (an id no longer declared) is dropped.
      settings->SetJoinParamValue(id, text);
    }
    settings->SetMinimizeOnJoin(m_minimize != 0);
  }
  // The save runs after the write lock is released. On failure the pane stays dirty, so the edits
  // are not lost.
  if (settings->Save() != RV_OK) {
    ReportSaveFailure();
    return;
  }
  ClearDirty();
}

void CJoinDlg::OnReset() {
  RVSettings* settings = SettingsOf(m_server.get());
  if (!settings) return;
  {
    SettingsRead read(settings);
    m_requiredCount = 0;
    m_filled.clear();
    // Rows after the first category row count as required, and the second category row ends them.
    // Join is updated there, once the count is complete. Example: Required, A (empty), B ("x"),
    // Optional gives a count of 2 and m_filled {B}, so Join is disabled.
    int categories = 0;
    for (int row = 0; row < m_list->GetRowCount(); ++row) {
      if (m_list->GetKind(row) == Kind::Category) {
        if (++categories == 2) UpdateJoinButton();
        continue;
      }
      const int id = m_list->GetItemData(row);
      const JoinParamStruct* param = settings->GetJoinParam(id);
      if (!param) continue;
      m_list->SetItemValue(row, ShownValue(*param));
      if (categories == 1) {
        ++m_requiredCount;
        if (!param->value.empty()) m_filled.insert(id);
      }
    }
    m_minimize = settings->GetMinimizeOnJoin() ? 1 : 0;
  }
  m_minimizeBox->setChecked(m_minimize != 0);
  ClearDirty();
}

void CJoinDlg::Join() {
  // A non-zero answer from CheckUnsavedChanges stops the join, so the join never runs while edits
  // are left unresolved.
  if (MainWindow() && MainWindow()->CheckUnsavedChanges() != 0) return;
  RVSettings* settings = SettingsOf(m_server.get());
  if (!m_server || !settings) return;
  bool minimize = false;
  {
    SettingsRead read(settings);
    // The stored flag is used, not the check box, because unsaved edits were settled just above.
    minimize = settings->GetMinimizeOnJoin();
  }
  // The server's index goes in as the hint, and JoinServer may update it.
  JoinServerAndMinimize(MainWindow(), m_server->handle, &m_server->index, minimize);
}

int CJoinDlg::JoinServerAndMinimize(IMainWindow* main, const RVHandle& server, int* hint, bool minimize) {
  const int result = MultipleServerManager::GetInstance()->JoinServer(server, hint);
  // The window is minimized only when JoinServer returned 1 or more and minimizing was asked for.
  if (result >= 1 && minimize && main) main->ShowMainWindow(false);
  return result;
}
