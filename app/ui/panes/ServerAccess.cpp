/*
 * Recovers the host objects behind a server record: each accessor casts one of the record's
 * pointers to the server manager's adapter type and unwraps it. A null record, a null pointer or
 * an object of another type gives null.
 */
#include "panes/ServerAccess.h"

#include "plugins/ManagedPlugin.h"
#include "servers/ManagedData.h"
#include "servers/ManagedSettings.h"

RVSettings* SettingsOf(const MonitoredServerInfo* info) {
  auto* adapter = info ? dynamic_cast<ManagedSettings*>(info->settings) : nullptr;
  return adapter ? adapter->Get() : nullptr;
}

RuntimeServerData* DataOf(const MonitoredServerInfo* info) {
  auto* adapter = info ? dynamic_cast<ManagedData*>(info->data) : nullptr;
  return adapter ? adapter->Get() : nullptr;
}

ServerPlugin* PluginOf(const MonitoredServerInfo* info) {
  auto* adapter = info ? dynamic_cast<ManagedPlugin*>(info->plugin) : nullptr;
  return adapter ? adapter->Get() : nullptr;
}
