/*
 * Builds a tree whose selection model can refuse a move, and drives the veto, current-node, expand
 * and drop callbacks that the header's setters store. A move to another row is refused while the
 * selection veto answers true, unless WithoutQuestions has set m_quiet. A user's expand or
 * collapse is undone through SetExpandedByCode, whose flag keeps the undo from asking again. While
 * a drop handler is set, left presses on top-level nodes are held back. A drag then highlights the
 * node under the cursor, and the release either replays the press as a click or calls the drop
 * handler.
 */
#include "tree/PaneTreeWidget.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QMouseEvent>

// Refuses moving the current index to another row when the veto says so, and
// selecting a row that is not the current one (what a mouse press tries right
// after a refused move).
class PaneTreeWidget::VetoSelectionModel : public QItemSelectionModel {
 public:
  VetoSelectionModel(QAbstractItemModel* model, PaneTreeWidget* tree) : QItemSelectionModel(model), m_tree(tree) {}

  // Rows are compared in column 0, so moving between columns of one row is never refused. A
  // refusal returns before the base call, so the current index stays and currentChanged is not
  // emitted.
  void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    if (index.isValid() && Row(index) != Row(currentIndex()) && !m_tree->m_quiet && m_tree->m_selectionVeto &&
        m_tree->m_selectionVeto())
      return;
    QItemSelectionModel::setCurrentIndex(index, command);
  }
  void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override {
    QItemSelectionModel::select(index, command);
  }
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
    // After a refused move, the mouse press still tries to select its own row. Selections that
    // miss the current index are dropped, so that row never looks selected; clears, deselects and
    // empty selections pass.
    if ((command & (Select | Toggle)) && !selection.isEmpty() && !selection.contains(currentIndex())) return;
    QItemSelectionModel::select(selection, command);
  }

 private:
  // Maps any index to column 0 of its row.
  static QModelIndex Row(const QModelIndex& index) { return index.sibling(index.row(), 0); }
  PaneTreeWidget* m_tree;
};

PaneTreeWidget::PaneTreeWidget(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  QItemSelectionModel* old = selectionModel();
  setSelectionModel(new VetoSelectionModel(model(), this));
  // setSelectionModel does not delete the old model, so it is deleted by hand.
  delete old;
  // The view's own current-item signal stays with the model it was made with.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
    // An invalid index gives a null item, which is the header's "none".
    if (m_currentChanged) m_currentChanged(itemFromIndex(current));
  });
  setExpandsOnDoubleClick(true);
  setDragEnabled(false);
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnExpandChanged(item, true); });
  connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { OnExpandChanged(item, false); });
}

void PaneTreeWidget::OnExpandChanged(QTreeWidgetItem* item, bool expanded) {
  // Changes made by code pass without asking, and with no veto, or a veto answering false, the
  // change stays.
  if (m_expandByCode || !m_expandVeto || !m_expandVeto(item)) return;
  // For example, the user expands an item and the veto answers true: the item is collapsed, and
  // the collapse signal returns early because the flag is set.
  SetExpandedByCode(item, !expanded);
}

void PaneTreeWidget::SetExpandedByCode(QTreeWidgetItem* item, bool expanded) {
  // The flag is restored, not cleared, so a nested call keeps the outer state.
  const bool was = m_expandByCode;
  m_expandByCode = true;
  item->setExpanded(expanded);
  m_expandByCode = was;
}

void PaneTreeWidget::WithoutQuestions(const std::function<void()>& fn) {
  const bool was = m_quiet;
  m_quiet = true;
  // blockSignals returns the previous state, which is restored afterwards so an outer block
  // survives.
  const bool blocked = selectionModel()->blockSignals(true);
  fn();
  selectionModel()->blockSignals(blocked);
  m_quiet = was;
}

void PaneTreeWidget::Silence() {
  // The callbacks are cleared first, then the view, model and selection model are blocked; nothing
  // here unblocks them.
  m_selectionVeto = nullptr;
  m_currentChanged = nullptr;
  m_expandVeto = nullptr;
  m_drop = nullptr;
  blockSignals(true);
  model()->blockSignals(true);
  selectionModel()->blockSignals(true);
}

void PaneTreeWidget::Highlight(QTreeWidgetItem* item) {
  if (m_highlight == item) return;
  // An empty QVariant removes the background instead of painting another colour.
  if (m_highlight) m_highlight->setData(0, Qt::BackgroundRole, QVariant());
  m_highlight = item;
  if (m_highlight) m_highlight->setBackground(0, palette().brush(QPalette::Highlight));
}

void PaneTreeWidget::mousePressEvent(QMouseEvent* event) {
  // Reset on every press, so a press that is not held leaves no pending drag.
  m_pressed = nullptr;
  QTreeWidgetItem* item = itemAt(event->position().toPoint());
  if (!m_drop || event->button() != Qt::LeftButton || !item || item->parent()) {
    QTreeWidget::mousePressEvent(event);
    return;
  }
  // A press on a server node may begin a drag, which selects nothing: the
  // press is handled only when the button comes up without a drag.
  m_pressed = item;
  m_pressPos = event->position().toPoint();
  // The clone lets the release replay the press when no drag happened.
  m_press.reset(event->clone());
}

void PaneTreeWidget::mouseMoveEvent(QMouseEvent* event) {
  if (!m_pressed) {
    QTreeWidget::mouseMoveEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  // Distance is measured as Manhattan length from the press point. With a distance of 10, moving
  // from (5,5) to (12,9) gives 7+4=11, which starts a drag.
  if (!m_dragging && (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) m_dragging = true;
  if (m_dragging) Highlight(itemAt(pos));
}

void PaneTreeWidget::mouseReleaseEvent(QMouseEvent* event) {
  // State is taken and cleared first, so the drop handler sees IsDragging false and no highlight.
  QTreeWidgetItem* dragged = m_pressed;
  const bool dragging = m_dragging;
  std::unique_ptr<QMouseEvent> press = std::move(m_press);
  m_pressed = nullptr;
  m_dragging = false;
  Highlight(nullptr);
  if (!dragging) {
    // The held press is replayed before the release, so the base sees a whole click, passing
    // through the veto model.
    if (dragged && press) QTreeWidget::mousePressEvent(press.get());
    QTreeWidget::mouseReleaseEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  // The last argument is true when the release point is above the press point.
  m_drop(dragged, itemAt(pos), pos.y() < m_pressPos.y());
}
