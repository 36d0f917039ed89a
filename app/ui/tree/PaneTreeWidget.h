// A tree of pane nodes that can refuse a change of its current node (the
// unsaved-changes question), refuse expanding or collapsing a node, and lets
// the user drag top-level nodes to reorder them.
#pragma once

#include <QTreeWidget>

#include <functional>
#include <memory>

class QMouseEvent;

class PaneTreeWidget : public QTreeWidget {
 public:
  explicit PaneTreeWidget(QWidget* parent = nullptr);

  // Asked before the current node moves to another node; true keeps it.
  void SetSelectionVeto(std::function<bool()> veto) { m_selectionVeto = std::move(veto); }
  // Told the new current node (null: none) after every change of it.
  void SetCurrentChanged(std::function<void(QTreeWidgetItem*)> changed) { m_currentChanged = std::move(changed); }
  // Asked when the user expands or collapses a node; true undoes it.
  void SetExpandVeto(std::function<bool(QTreeWidgetItem*)> veto) { m_expandVeto = std::move(veto); }
  // Enables dragging top-level nodes; called on the drop with the dragged
  // node, the node under the cursor (null: none) and whether the cursor went
  // up from where the drag began.
  void SetDropHandler(std::function<void(QTreeWidgetItem*, QTreeWidgetItem*, bool)> drop) {
    m_drop = std::move(drop);
  }
  // Expands or collapses from code, past the veto.
  void SetExpandedByCode(QTreeWidgetItem* item, bool expanded);
  // Runs fn with the veto and the current-node signals switched off.
  void WithoutQuestions(const std::function<void()>& fn);
  // Asks and tells nothing from now on, whatever happens to its nodes.
  void Silence();
  bool IsDragging() const { return m_dragging; }
  QTreeWidgetItem* DropHighlight() const { return m_highlight; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  class VetoSelectionModel;
  void Highlight(QTreeWidgetItem* item);
  void OnExpandChanged(QTreeWidgetItem* item, bool expanded);

  std::function<bool()> m_selectionVeto;
  std::function<void(QTreeWidgetItem*)> m_currentChanged;
  std::function<bool(QTreeWidgetItem*)> m_expandVeto;
  std::function<void(QTreeWidgetItem*, QTreeWidgetItem*, bool)> m_drop;
  bool m_quiet = false;
  bool m_expandByCode = false;
  QTreeWidgetItem* m_pressed = nullptr;
  QPoint m_pressPos;
  std::unique_ptr<QMouseEvent> m_press;
  bool m_dragging = false;
  QTreeWidgetItem* m_highlight = nullptr;
};
