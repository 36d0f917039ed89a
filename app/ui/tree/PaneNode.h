// A node of the server or settings tree. It holds its PaneTreeProxy and
// for a table node, the table's own pane that the proxy wraps; deleting the
// node (Qt deletes the children with it) deletes both.
#pragma once

#include "panes/PaneTreeProxy.h"

#include <QTreeWidgetItem>

#include <memory>

class PaneNode final : public QTreeWidgetItem {
 public:
  static constexpr int kType = QTreeWidgetItem::UserType + 1;

  // A node for pane under parentNode (null: top level); the caller sets its
  // text. The proxy is part of the node: one block less for each of the
  // many nodes a large list has.
  PaneNode(IRVPane* pane, QTreeWidgetItem* parentNode, std::unique_ptr<RVPaneProxy> ownedPane)
      : QTreeWidgetItem(kType), m_ownedPane(std::move(ownedPane)), m_proxy(pane, parentNode) {}

  PaneTreeProxy* Proxy() { return &m_proxy; }
  // The node's PaneNode, or null for an item of another kind or none.
  static PaneNode* From(QTreeWidgetItem* item) {
    return item && item->type() == kType ? static_cast<PaneNode*>(item) : nullptr;
  }
  // The server node of a server tree node: itself at the top level, else
  // the top-level node above it.
  static QTreeWidgetItem* ServerNodeOf(QTreeWidgetItem* item) {
    while (item && item->parent()) item = item->parent();
    return item;
  }

 private:
  std::unique_ptr<RVPaneProxy> m_ownedPane;  // outlives the proxy over it
  PaneTreeProxy m_proxy;
};
