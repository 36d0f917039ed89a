// Which pane and which server are selected, for the whole process. Observers
// of PaneSelectionChanged (the main window) show what it names.
//
// GUI thread only. The pane is the one a tree node's proxy wraps, never the
// proxy itself; the server is null for a settings pane. The selection shares
// ownership of the server record, so a deleted server's record stays valid
// for as long as it is still selected.
#pragma once

#include "RVServices/Aspect.h"
#include "RVServices/Subject.h"
#include "panes/IRVPane.h"
#include "servers/MonitoredServerInfo.h"

#include <memory>

class RVPaneSelection : public Subject {
 public:
  static const Aspect PaneSelectionChanged;

  // Made on first use, kept for the life of the process.
  static RVPaneSelection* GetInstance();

  // Same pane and server again: nothing. Otherwise stores both, prepares the
  // pane and publishes PaneSelectionChanged.
  void Select(IRVPane* pane, std::shared_ptr<MonitoredServerInfo> server);
  IRVPane* GetPane() const { return m_pane; }
  MonitoredServerInfo* GetServer() const { return m_server.get(); }
  const std::shared_ptr<MonitoredServerInfo>& GetSharedServer() const { return m_server; }

 private:
  RVPaneSelection() = default;
  ~RVPaneSelection() override = default;

  IRVPane* m_pane = nullptr;
  std::shared_ptr<MonitoredServerInfo> m_server;
};
