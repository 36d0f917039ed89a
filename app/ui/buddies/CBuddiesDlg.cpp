/*
 * Implements the Buddies pane for the server selected in the server list: a name entry with Add, a
 * list with Delete, a check switch and an exact or substring choice. Messages drive it: a server
 * change carrying the settings flag reloads, apply writes, and reset reloads. Load reads the
 * switches and names from the settings. Apply replaces the whole stored list with the rows shown
 * and then saves.
 */
#include "buddies/CBuddiesDlg.h"

#include "RVServices/RVError.h"
#include "panes/PaneMessages.h"
#include "panes/ServerAccess.h"
#include "settings/RVSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <vector>

namespace {

// Stored search-method values. Load treats only 1 as exact, so any other stored value shows as
// substring.
constexpr int kSearchExact = 1;
constexpr int kSearchContains = 0;

}  // namespace

CBuddiesDlg::CBuddiesDlg(IMainWindow* main)
    : RVHostPane(main, L"Buddies", Traits{kTemplateId, 2, false, RV_PANEOWNER_SERVERLIST, false}) {
  BuildControls();
}

void CBuddiesDlg::BuildControls() {
  auto* grid = new QGridLayout(this);

  m_entryEdit = Named(new QLineEdit, kEntry);
  auto* entryLabel = new QLabel("&Buddy");
  entryLabel->setBuddy(m_entryEdit);
  m_add = Named(new QPushButton("&Add"), kAdd);
  m_delete = Named(new QPushButton("&Delete"), kDelete);
  m_delete->setEnabled(false);
  // Neither button becomes the default button when it takes focus.
  for (QPushButton* button : {m_add, m_delete}) button->setAutoDefault(false);
  grid->addWidget(entryLabel, 0, 0);
  grid->addWidget(m_entryEdit, 1, 0);
  grid->addWidget(m_add, 1, 1);

  m_list = Named(new QTreeWidget, kList);
  m_list->setColumnCount(1);
  m_list->setHeaderLabels({"Name"});
  m_list->setColumnWidth(0, kNameWidth);
  m_list->header()->setStretchLastSection(false);
  m_list->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_list->setRootIsDecorated(false);
  m_list->setItemsExpandable(false);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  grid->addWidget(m_list, 2, 0, 3, 1);
  grid->addWidget(m_delete, 2, 1, Qt::AlignTop);

  auto* settings = new QGroupBox("&Settings");
  m_checkBox = Named(new QCheckBox("&Check Buddies"), kCheck);
  (new QVBoxLayout(settings))->addWidget(m_checkBox);
  grid->addWidget(settings, 3, 1);

  auto* search = new QGroupBox("S&earch");
  m_exact = Named(new QRadioButton("&Exact Search"), kExact);
  m_substringButton = Named(new QRadioButton("&Substring Search"), kSubstring);
  auto* searchLayout = new QVBoxLayout(search);
  searchLayout->addWidget(m_exact);
  searchLayout->addWidget(m_substringButton);
  grid->addWidget(search, 4, 1);
  // Substring starts selected, matching m_substring's initial true.
  m_substringButton->setChecked(true);

  connect(m_entryEdit, &QLineEdit::textChanged, this, [this](const QString& text) { m_entry = text.toStdWString(); });
  connect(m_add, &QPushButton::clicked, this, [this] { OnAdd(); });
  connect(m_delete, &QPushButton::clicked, this, [this] { OnDelete(); });
  connect(m_checkBox, &QCheckBox::clicked, this, [this] {
    // A partially checked state leaves m_check as it was, but any click still marks the pane
    // dirty.
    if (m_checkBox->checkState() != Qt::PartiallyChecked) m_check = m_checkBox->checkState() == Qt::Checked;
    MarkDirty();
  });
  connect(m_exact, &QRadioButton::clicked, this, [this] {
    m_substring = false;
    MarkDirty();
  });
  connect(m_substringButton, &QRadioButton::clicked, this, [this] {
    m_substring = true;
    MarkDirty();
  });
}

win::LRESULT CBuddiesDlg::OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) {
  // handled starts true; messages not listed below go to the base with the same flag.
  handled = true;
  switch (msg) {
    case RVPN_SERVERCHANGED:
      m_server = ServerFromMessage(wParam);
      // A server without a plug-in has no buddies node: what is shown stays.
      if (m_server && m_server->plugin && (lParam & RVPN_FLAG_SETTINGS)) Load();
      return 0;
    case RVPN_APPLY:
      Apply();
      return 0;
    case RVPN_RESET:
      Load();
      return 0;
    default:
      return RVHostPane::OnMessage(msg, wParam, lParam, handled);
  }
}

void CBuddiesDlg::OnAdd() {
  // An empty entry is ignored. m_entry mirrors the edit through textChanged.
  if (m_entry.empty()) return;
  // Taken as typed: no trimming, duplicates allowed, any length.
  m_list->addTopLevelItem(new QTreeWidgetItem(QStringList{QString::fromStdWString(m_entry)}));
  m_delete->setEnabled(true);
  // Clearing fires textChanged, which empties m_entry too.
  m_entryEdit->clear();
  MarkDirty();
}

void CBuddiesDlg::OnDelete() {
  QTreeWidgetItem* selected = m_list->currentItem();
  // The current item must also be selected, so a current but deselected row is not removed.
  if (!selected || !selected->isSelected()) return;
  delete selected;
  // Delete is turned off once the list is empty; Add turns it back on.
  if (m_list->topLevelItemCount() == 0) m_delete->setEnabled(false);
  MarkDirty();
}

void CBuddiesDlg::Load() {
  RVSettings* settings = SettingsOf(m_server.get());
  if (!settings) return;
  settings->ReadLock();
  m_check = settings->GetBuddiesCheckEnabled();
  const bool exact = settings->GetBuddiesSearchMethod() == kSearchExact;
  settings->ReadUnlock();
  m_checkBox->setChecked(m_check);
  m_substring = !exact;
  (exact ? m_exact : m_substringButton)->setChecked(true);

  m_list->clear();
  settings->WriteLock();
  // Rewinding moves the settings' buddy position, so it takes the write lock; the names are then
  // read under a read lock.
  settings->ResetBuddyPosition();
  settings->WriteUnlock();
  std::vector<std::wstring> names;
  settings->ReadLock();
  // Names are copied out first so the widgets are filled only after the lock is released.
  for (std::wstring name; settings->GetNextBuddy(name);) names.push_back(name);
  const bool any = settings->GetBuddyCount() > 0;
  settings->ReadUnlock();
  QList<QTreeWidgetItem*> rows;
  for (const std::wstring& name : names) rows << new QTreeWidgetItem(QStringList{QString::fromStdWString(name)});
  m_list->addTopLevelItems(rows);
  // Delete is enabled only when the settings hold at least one buddy.
  m_delete->setEnabled(any);
  ClearDirty();
}

void CBuddiesDlg::Apply() {
  RVSettings* settings = SettingsOf(m_server.get());
  if (!settings) return;
  settings->WriteLock();
  // These setters mark the settings dirty, so a list emptied by
  // RemoveAllBuddies (which does not) is saved too.
  settings->SetBuddiesSearchMethod(m_substring ? kSearchContains : kSearchExact);
  settings->SetBuddiesCheckEnabled(m_check);
  // The stored list is cleared, then rebuilt from the rows in their shown order.
  settings->RemoveAllBuddies();
  for (int r = 0; r < m_list->topLevelItemCount(); ++r)
    settings->AddBuddy(m_list->topLevelItem(r)->text(0).toStdWString());
  settings->WriteUnlock();
  // Not saved: the pane keeps its changes, so Apply can try again.
  if (settings->Save() != RV_OK) {
    RVError::GetInstance()->SetError(L"Settings Error", L"The buddy list could not be saved.");
    return;
  }
  ClearDirty();
}
