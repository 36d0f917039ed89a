/*
 * Provides a flat, single-selection QTreeWidget that serves as a report list. Show rewrites the
 * header and rows in place with repaints off, and m_filling marks those programmatic changes. An
 * event filter on the header viewport tracks left-button drags, sectionResized records which
 * columns moved during one, and the release hands each moved column's final width to onUserWidth.
 */
#include "panes/ReportList.h"

#include <QHeaderView>
#include <QMouseEvent>

#include <utility>

ReportList::ReportList(QWidget* parent) : QTreeWidget(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setColumnCount(0);
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The header's viewport, not the header itself, receives the mouse events of a border drag.
  header()->viewport()->installEventFilter(this);
  connect(header(), &QHeaderView::sectionResized, this, [this](int col, int, int) {
    // Resizes made by Show or Clear, or outside a left-button drag, are not recorded, so only user
    // drags reach onUserWidth.
    if (!m_filling && m_dragging) m_dragged.insert(col);
  });
}

bool ReportList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == header()->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      // A double-click also starts tracking, so a resize it causes is reported on release.
      case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) m_dragging = true;
        break;
      case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_dragging) {
          // The widths follow the moves; the release ends the drag.
          m_dragging = false;
          // Emptied before the callbacks run: each column reports once, with its width at release,
          // however many moves it made.
          const std::set<int> dragged = std::exchange(m_dragged, {});
          for (int col : dragged)
            if (onUserWidth && col < columnCount()) onUserWidth(col, header()->sectionSize(col));
        }
        break;
      default:
        break;
    }
  }
  return QTreeWidget::eventFilter(watched, event);
}

void ReportList::Show(const std::vector<Column>& columns, const std::vector<Row>& rows) {
  m_filling = true;
  setUpdatesEnabled(false);

  // The selection is remembered by row index and first-cell text before the rows change.
  const QList<QTreeWidgetItem*> selected = selectedItems();
  QTreeWidgetItem* current = selected.isEmpty() ? nullptr : selected.front();
  const int currentRow = current ? indexOfTopLevelItem(current) : -1;
  const QString currentName = current ? current->text(0) : QString();

  const int cols = static_cast<int>(columns.size());
  if (columnCount() != cols) setColumnCount(cols);
  QTreeWidgetItem* head = headerItem();
  for (int c = 0; c < cols; ++c) {
    if (head->text(c) != columns[c].title) head->setText(c, columns[c].title);
    // Only differing titles and widths are set, so unchanged columns cause no header work or
    // resize signals.
    if (header()->sectionSize(c) != columns[c].width) setColumnWidth(c, columns[c].width);
  }

  const int wanted = static_cast<int>(rows.size());
  while (topLevelItemCount() > wanted) delete takeTopLevelItem(topLevelItemCount() - 1);
  QList<QTreeWidgetItem*> added;
  for (int r = 0; r < wanted; ++r) {
    QTreeWidgetItem* item = r < topLevelItemCount() ? topLevelItem(r) : nullptr;
    if (!item) {
      item = new QTreeWidgetItem;
      added << item;
    }
    const Row& row = rows[r];
    for (int c = 0; c < cols; ++c) {
      const QString text = c < row.cells.size() ? row.cells[c] : QString();
      if (item->text(c) != text) item->setText(c, text);
    }
    if (row.icon)
      item->setIcon(0, *row.icon);
    else if (!item->icon(0).isNull())
      item->setIcon(0, QIcon());
  }
  // New rows are appended in one call after the loop; existing items fill indexes 0 to count-1, so
  // each new one lands at its own row.
  if (!added.isEmpty()) addTopLevelItems(added);

  // The selection follows its row by name; a row that left takes it along.
  if (currentRow >= 0) {
    QTreeWidgetItem* same = currentRow < topLevelItemCount() ? topLevelItem(currentRow) : nullptr;
    // Same index and same name: the selection stays. Otherwise the first row with that name is
    // selected, or nothing if none remains.
    if (!same || same->text(0) != currentName) {
      same = nullptr;
      for (int r = 0; r < topLevelItemCount() && !same; ++r)
        if (topLevelItem(r)->text(0) == currentName) same = topLevelItem(r);
      if (same) {
        setCurrentItem(same);
      } else {
        clearSelection();
        setCurrentItem(nullptr);
      }
    }
  }

  setUpdatesEnabled(true);
  m_filling = false;
}

void ReportList::Clear() {
  m_filling = true;
  clear();
  // clear() removes only the items, so the column count is reset separately.
  setColumnCount(0);
  m_filling = false;
}

void ReportList::HitTest(const QPoint& point, int& row, int& col) const {
  row = -1;
  col = -1;
  QTreeWidgetItem* item = itemAt(point);
  const int column = header()->logicalIndexAt(point.x());
  // Both stay -1 when the point misses a row or lies right of the last column.
  if (!item || column < 0) return;
  row = indexOfTopLevelItem(item);
  col = column;
}

std::vector<std::wstring> ReportList::RowCells(int row) const {
  std::vector<std::wstring> cells;
  QTreeWidgetItem* item = row >= 0 && row < topLevelItemCount() ? topLevelItem(row) : nullptr;
  if (!item) return cells;
  for (int c = 0; c < columnCount(); ++c) cells.push_back(item->text(c).toStdWString());
  return cells;
}
