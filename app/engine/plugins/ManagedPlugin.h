// The server manager's view of a protocol plug-in's host object: what
// MultipleServerManager needs of a ServerPlugin, over its own adapters of
// the settings and live data. Does not own the plug-in (the plug-in manager
// does).
#pragma once

#include "servers/IManagedPlugin.h"

class ServerPlugin;

class ManagedPlugin final : public IManagedPlugin {
 public:
  explicit ManagedPlugin(ServerPlugin* plugin) : m_plugin(plugin) {}
  ServerPlugin* Get() const { return m_plugin; }

  RVHandle GetHandle() override;
  std::wstring GetDisplayName() override;
  // -5 for settings or data that are not the host's (ManagedSettings,
  // ManagedData).
  int AddServer(RVHandle* server, IManagedSettings* settings, IManagedData* data, bool monitored) override;
  int RemoveServer(RVHandle* server) override;
  void RemovingAtEnd(const std::function<void()>& removals) override;
  int Ping(RVHandle* server) override;
  void SetMonitored(RVHandle* server, bool monitored) override;
  int Join(RVHandle* server) override;
  bool UsesPort() override;

 private:
  ServerPlugin* m_plugin;
};
