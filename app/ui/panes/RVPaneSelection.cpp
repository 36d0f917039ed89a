/*
 * Holds the process-wide selection and publishes a change only when the pane or the server pointer
 * differs.
 */
#include "panes/RVPaneSelection.h"

const Aspect RVPaneSelection::PaneSelectionChanged;

RVPaneSelection* RVPaneSelection::GetInstance() {
  // Never freed: observers may still unregister during shutdown.
  static RVPaneSelection* instance = new RVPaneSelection;
  return instance;
}

void RVPaneSelection::Select(IRVPane* pane, std::shared_ptr<MonitoredServerInfo> server) {
  if (pane == m_pane && server == m_server) return;
  m_pane = pane;
  m_server = std::move(server);
  // Prepare runs before observers are told, so they see a prepared pane.
  if (m_pane) m_pane->Prepare();
  Publish(this, PaneSelectionChanged);
}
