/*
 * Builds the Import/Export pane and keeps its server list filled. The constructor lays out the
 * list, the Import and Export buttons, a hidden working label and the two export-format radio
 * buttons, and wires the buttons to Import and Export. Refill rebuilds the list on each
 * RVPN_SERVERCHANGED message. Each row stores the address of its MonitoredServerInfo in
 * Qt::UserRole, and RowServer reads it back. m_rows holds the same records as unique_ptrs.
 */
#include "importexport/CImportExportDlg.h"

#include "panes/PaneMessages.h"
#include "servers/IManagedSettings.h"
#include "servers/MultipleServerManager.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

CImportExportDlg::CImportExportDlg(IMainWindow* main)
    : RVHostPane(main, L"Import/Export", Traits{kTemplateId, 1, false, RV_PANEOWNER_HOST, false}) {
  auto* layout = new QVBoxLayout(this);
  m_list = Named(new QListWidget, kList);
  m_list->setSortingEnabled(true);
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  layout->addWidget(m_list, 1);
  auto* buttons = new QHBoxLayout;
  auto* import = Named(new QPushButton(QStringLiteral("&Import")), kImport);
  auto* exportButton = Named(new QPushButton(QStringLiteral("&Export")), kExport);
  buttons->addWidget(import);
  buttons->addWidget(exportButton);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  m_working = new QLabel(QStringLiteral("Importing servers, please wait..."));
  m_working->hide();
  layout->addWidget(m_working);
  m_simple = Named(new QRadioButton(QStringLiteral("&Simple Export")), kSimple);
  m_full = Named(new QRadioButton(QStringLiteral("&Full Export")), kFull);
  auto explain = [](const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setWordWrap(true);
    label->setIndent(20);
    return label;
  };
  layout->addWidget(m_simple);
  layout->addWidget(explain("This format only exports the most basic information needed for a server.  The data "
                            "exported is safe for posting on the web and passing to friends."));
  layout->addWidget(m_full);
  layout->addWidget(explain("This will export all of a servers data, passwords, etc.  This is good for backups or "
                            "moving setups between servers. We do not suggest you post these files to the public."));
  // Simple is preselected, so exporting passwords and the whole key needs an explicit choice of
  // Full.
  m_simple->setChecked(true);

  connect(import, &QPushButton::clicked, this, [this] { Import(); });
  connect(exportButton, &QPushButton::clicked, this, [this] { Export(); });
}

CImportExportDlg::~CImportExportDlg() {
  // The rows go before the records in m_rows, so no row is left holding the address of a freed
  // record.
  m_list->clear();
  m_rows.clear();
}

win::LRESULT CImportExportDlg::OnMessage(win::UINT msg, win::WPARAM, win::LPARAM, bool& handled) {
  // Only this message is claimed; any other comes back unhandled with 0.
  handled = msg == RVPN_SERVERCHANGED;
  if (handled) Refill();
  return 0;
}

MonitoredServerInfo* CImportExportDlg::RowServer(int row) const {
  QListWidgetItem* item = m_list->item(row);
  // A row past the end has no item and gives null rather than a cast of nothing.
  return item ? reinterpret_cast<MonitoredServerInfo*>(item->data(Qt::UserRole).value<quintptr>()) : nullptr;
}

void CImportExportDlg::Refill() {
  // Painting is held off so that the rebuild shows once, not row by row.
  setUpdatesEnabled(false);
  // Sorted once at the end: a sorted list places each added row by itself.
  m_list->setSortingEnabled(false);
  m_list->clear();
  m_rows.clear();
  if (MultipleServerManager* manager = MultipleServerManager::GetInstance()) {
    int cursor = 0;
    MonitoredServerInfo* record = nullptr;
    // GetNext advances the cursor; the loop ends on any result other than RV_OK or on a null
    // record.
    while (manager->GetNext(&record, &cursor) == RV_OK && record) {
      m_rows.emplace_back(record);
      std::wstring name;
      // A record without settings still gets a row, with an empty name.
      if (record->settings) {
        record->settings->ReadLock();
        name = record->settings->GetUserSetServerName();
        record->settings->ReadUnlock();
      }
      auto* item = new QListWidgetItem(QString::fromStdWString(name));
      item->setData(Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
      m_list->addItem(item);
    }
  }
  m_list->sortItems();
  // Sorting comes back on after the one explicit sort, so later additions keep their place.
  m_list->setSortingEnabled(true);
  setUpdatesEnabled(true);
}
