// The host's object for an extender plug-in ("*.rvpluginex"): a library that
// attaches to the protocol plug-ins it accepts, gets their servers, and may
// be pinged after them and fill their servers' context menus.
#pragma once

#include "plugins/ServerPluginBase.h"

class ServerPluginExtender : public ServerPluginBase {
 public:
  ServerPluginExtender(const std::wstring& fileName, const std::wstring& folder);
  ~ServerPluginExtender() override;

  // False when the library is not loaded; else the plug-in's answer to
  // RVPM_EXTENDERATTACH with the protocol plug-in's GUID.
  bool AcceptsPlugin(RVHandle* pluginGuid);
  bool WantsContextMenu() const { return m_wantsContextMenu; }
  bool WantsPing() const { return m_wantsPing; }
  // A server of the plug-in whose worker was given up on: the extender is
  // not told, and the host drops its entry (ServerPlugin::RemoveServer).
  using ServerPluginBase::ForgetServer;

 private:
  bool m_wantsContextMenu = false;
  bool m_wantsPing = false;
};
