/*
 * Adapts a ServerPlugin to the server manager's IManagedPlugin interface. Every call is forwarded
 * to the plug-in. AddServer first unwraps the manager's settings and data adapters into the host's
 * own objects.
 */
#include "plugins/ManagedPlugin.h"

#include "RVServices/RVResult.h"
#include "data/RuntimeServerData.h"
#include "plugins/ServerPlugin.h"
#include "servers/ManagedData.h"
#include "servers/ManagedSettings.h"
#include "settings/RVSettings.h"

RVHandle ManagedPlugin::GetHandle() { return m_plugin->GetHandle(); }

std::wstring ManagedPlugin::GetDisplayName() { return m_plugin->GetName(); }

int ManagedPlugin::AddServer(RVHandle* server, IManagedSettings* settings, IManagedData* data, bool monitored) {
  // dynamic_cast gives null for settings or data of any other type, so a foreign adapter returns
  // RV_PLUGIN_ERROR and never reaches the plug-in.
  auto* hostSettings = dynamic_cast<ManagedSettings*>(settings);
  auto* hostData = dynamic_cast<ManagedData*>(data);
  if (!hostSettings || !hostData) return RV_PLUGIN_ERROR;
  return m_plugin->AddServer(server, hostSettings->Get(), hostData->Get(), monitored);
}

int ManagedPlugin::RemoveServer(RVHandle* server) { return m_plugin->RemoveServer(server); }

void ManagedPlugin::RemovingAtEnd(const std::function<void()>& removals) { m_plugin->RemovingAtEnd(removals); }

int ManagedPlugin::Ping(RVHandle* server) { return m_plugin->Ping(server); }

void ManagedPlugin::SetMonitored(RVHandle* server, bool monitored) { m_plugin->SetMonitored(server, monitored); }

int ManagedPlugin::Join(RVHandle* server) { return m_plugin->Join(server); }

bool ManagedPlugin::UsesPort() { return m_plugin->UsesPort(); }
