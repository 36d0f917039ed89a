// The item data of a tree node: the node's pane, the server it belongs to
// (null in the settings tree) and the node it hangs under (null at the top
// level). All nodes of one server share one server record; the record lives
// as long as any node, the selection or a pane still holds it.
#pragma once

#include "panes/RVPaneProxy.h"
#include "servers/MonitoredServerInfo.h"

#include <memory>

class QTreeWidgetItem;

class PaneTreeProxy final : public RVPaneProxy {
 public:
  PaneTreeProxy(IRVPane* pane, QTreeWidgetItem* parentNode) : RVPaneProxy(pane), m_parentNode(parentNode) {}

  void SetServer(std::shared_ptr<MonitoredServerInfo> server) { m_server = std::move(server); }
  MonitoredServerInfo* GetServer() const { return m_server.get(); }
  const std::shared_ptr<MonitoredServerInfo>& GetSharedServer() const { return m_server; }
  QTreeWidgetItem* GetParentNode() const { return m_parentNode; }

 private:
  std::shared_ptr<MonitoredServerInfo> m_server;
  QTreeWidgetItem* m_parentNode;
};
