// The report-style list of the table panes (players, rules, teams): one row
// per table row, one column per table column.
//
// Show rewrites the rows and columns in place, so a refresh neither flickers
// nor loses the selection: the selected row stays selected while its first
// cell (the player's or rule's name) is still listed, wherever it moved.
// Column widths the user drags are reported through onUserWidth once the
// drag ends; widths set by Show never are.
#pragma once

#include <QIcon>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <set>
#include <string>
#include <vector>

class ReportList final : public QTreeWidget {
 public:
  struct Column {
    QString title;
    int width = 0;
  };
  struct Row {
    QStringList cells;
    const QIcon* icon = nullptr;  // none: no image
  };

  explicit ReportList(QWidget* parent = nullptr);

  void Show(const std::vector<Column>& columns, const std::vector<Row>& rows);
  // No rows and no columns.
  void Clear();
  // The row and column of the cell under a point of the viewport; both -1
  // when the point is on no cell.
  void HitTest(const QPoint& point, int& row, int& col) const;
  // The texts of a row's cells, column by column; empty for no such row.
  std::vector<std::wstring> RowCells(int row) const;

  // (column, width) at the end of a user's drag of a column border.
  std::function<void(int, int)> onUserWidth;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool m_filling = false;
  bool m_dragging = false;
  std::set<int> m_dragged;
};
