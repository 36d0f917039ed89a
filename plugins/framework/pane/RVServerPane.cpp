/*
 * Turns the pane messages into the derived pane's calls; RVPN_SHOWSERVER keeps only the server's
 * handle, and Server() looks it up in the map each time.
 */
#include "RVFramework/RVServerPane.h"

#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVPluginMessages.h"

RVPluginServerStruct* RVServerPane::Server() const {
  return m_hasServer ? GetServerMap().Find(m_server) : nullptr;
}

win::LRESULT RVServerPane::OnMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam, bool& handled) {
  switch (msg) {
    case RVPN_SHOWSERVER: {
      auto* entry = reinterpret_cast<RVPluginServerStruct*>(wParam);
      // A null wParam shows no server: the old handle stays but is no longer looked up.
      m_hasServer = entry != nullptr;
      if (entry) m_server = entry->handle;
      OnShowServer(Server(), lParam);
      break;
    }
    case RVPN_APPLY:
      OnApply();
      break;
    case RVPN_RESET:
      OnReset();
      break;
    default:
      return RVPluginPaneBase::OnMessage(msg, wParam, lParam, handled);
  }
  handled = true;
  return 0;
}
