/*
 * Fills the report list from the chosen server's display table and carries user-dragged column
 * widths back into that server's live table. RVPN_SERVERCHANGED and RVPN_BUSYCHANGED first try to
 * flush pending widths, then a server change refills the list. Widths wait in m_pending, keyed by
 * a weak server pointer and a table id, until that server is idle, and Fill lays any still-pending
 * widths over what it shows.
 */
#include "panes/RVTablePane.h"

#include "RVServices/RVTable.h"
#include "data/RuntimeServerData.h"
#include "panes/PaneMessages.h"
#include "panes/ReportList.h"
#include "panes/ServerAccess.h"
#include "servers/IManagedData.h"

#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr int kListLeft = 8;
constexpr int kListTop = 8;

}  // namespace

RVTablePane::RVTablePane(IMainWindow* main, std::wstring title, const Traits& traits, int listId)
    : RVHostPane(main, std::move(title), traits), m_list(Named(new ReportList(this), listId)) {
  m_list->move(kListLeft, kListTop);
  m_list->onUserWidth = [this](int col, int width) { OnUserWidth(col, width); };
}

win::LRESULT RVTablePane::OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) {
  switch (msg) {
    case RVPN_SERVERCHANGED:
      ApplyPendingWidths();
      Fill(wParam);
      handled = true;
      return 0;
    case RVPN_BUSYCHANGED:
      ApplyPendingWidths();
      handled = true;
      return 0;
    default:
      return RVHostPane::OnMessage(msg, wParam, lParam, handled);
  }
}

void RVTablePane::resizeEvent(QResizeEvent* event) {
  RVHostPane::resizeEvent(event);
  // A 400 by 300 pane gives a 383 by 283 list; std::max keeps a pane smaller than 17 px from
  // giving a negative size.
  m_list->resize(std::max(0, event->size().width() - kListInset), std::max(0, event->size().height() - kListInset));
}

void RVTablePane::Fill(win::WPARAM wParam) {
  m_server = ServerFromMessage(wParam);
  RuntimeServerData* data = DataOf(m_server.get());
  // No runtime data: the list is emptied rather than left showing the previous server.
  if (!data) {
    m_list->Clear();
    return;
  }
  std::vector<ReportList::Column> columns;
  std::vector<ReportList::Row> rows;
  bool found = false;
  // Everything is copied into local vectors between BeginRead and EndRead, so the list is built
  // after the lock is released.
  data->BeginRead();
  ChooseTable(*data);
  if (RVTable* table = data->GetDisplayTable(m_tableId)) {
    found = true;
    const int cols = table->GetNumCols();
    for (int c = 0; c < cols; ++c) {
      ReportList::Column column;
      std::wstring title;
      table->GetColHeaderTitle(c, title);
      column.title = QString::fromStdWString(title);
      table->GetColHeaderWidth(c, column.width);
      columns.push_back(std::move(column));
    }
    const int count = table->GetNumRows();
    rows.resize(count);
    for (int r = 0; r < count; ++r) {
      for (int c = 0; c < cols; ++c) {
        std::wstring text;
        table->GetData(c, r, text);
        rows[r].cells << QString::fromStdWString(text);
      }
      rows[r].icon = RowIcon(table->GetIcon(r));
    }
  }
  data->EndRead();
  if (!found) {
    // The table is gone (the plug-in changed): nothing to show.
    m_list->Clear();
    return;
  }
  // Widths still waiting for their table show as the user left them.
  if (const PendingWidths* pending = FindPending(m_server.get(), m_tableId))
    for (const auto& [col, width] : pending->widths)
      if (col < static_cast<int>(columns.size())) columns[col].width = width;
  m_list->Show(columns, rows);
}

RVTablePane::PendingWidths* RVTablePane::FindPending(const MonitoredServerInfo* server, const std::wstring& table) {
  for (PendingWidths& pending : m_pending)
    if (pending.server.lock().get() == server && pending.table == table) return &pending;
  return nullptr;
}

std::size_t RVTablePane::PendingWidthCount() const {
  std::size_t count = 0;
  for (const PendingWidths& pending : m_pending) count += pending.widths.size();
  return count;
}

void RVTablePane::OnUserWidth(int col, int width) {
  // Without a server or a table id there is nothing to key the width to, so the drag is not kept.
  if (!m_server || m_tableId.empty()) return;
  PendingWidths* pending = FindPending(m_server.get(), m_tableId);
  if (!pending) {
    // push_back may reallocate, so the pointer is taken from back() afterwards.
    m_pending.push_back(PendingWidths{m_server, m_tableId, {}});
    pending = &m_pending.back();
  }
  // A repeated drag of the same column overwrites its earlier width before the flush.
  pending->widths[col] = width;
  ApplyPendingWidths();
}

void RVTablePane::ApplyPendingWidths() {
  for (auto it = m_pending.begin(); it != m_pending.end();) {
    std::shared_ptr<MonitoredServerInfo> server = it->server.lock();
    IManagedData* managed = server ? server->data : nullptr;
    RuntimeServerData* data = DataOf(server.get());
    if (!managed || !data) {
      // An entry whose server record expired or lost its data is dropped rather than kept forever.
      it = m_pending.erase(it);  // the server is gone
      continue;
    }
    // A query holds the update: never wait for it on the GUI thread.
    if (managed->IsBusy()) {
      ++it;
      continue;
    }
    data->BeginUpdate();
    // Every column: the working copy may hold other widths than those shown
    // (restored ones go to the display copy only), and the next publish
    // copies the working copy's whole header.
    const int cols = data->GetNumCols(it->table);
    for (int c = 0; c < cols; ++c) {
      int width = 0;
      auto own = it->widths.find(c);
      if (own != it->widths.end())
        width = own->second;
      else if (data->GetColHeaderWidth(it->table, c, width) != RV_OK)
        continue;
      data->SetColHeaderWidth(it->table, c, width);
    }
    data->EndUpdate();
    // Erased only once written; entries of busy servers stay for the next attempt.
    it = m_pending.erase(it);
  }
}
