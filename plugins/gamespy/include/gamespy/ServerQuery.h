// The query object of one monitored server, as the shared GameSpy hooks see
// it: the GameSpy-1 and the GameSpy-2 query classes both are one. Made by
// the plug-in's add-server hook, refreshed on the server's ping worker,
// deleted when the server goes.
#pragma once

#include <string>

class IRVServerData;
class IRVServerSettings;

namespace gamespy {

class ServerQuery {
 public:
  ServerQuery() = default;
  ServerQuery(const ServerQuery&) = delete;
  ServerQuery& operator=(const ServerQuery&) = delete;
  virtual ~ServerQuery() = default;

  // Set by the creator right after construction; not owned.
  void SetServerSettings(IRVServerSettings* settings) { m_settings = settings; }
  void SetServerData(IRVServerData* data) { m_data = data; }

  // One complete query of the server; the results go into its live data.
  virtual void Refresh() = 0;

 protected:
  // Port, address and time-out into the members below, under the settings'
  // read lock; gives the user's name of the server (the tray tip).
  std::wstring ReadQueryTarget();

  IRVServerSettings* m_settings = nullptr;
  IRVServerData* m_data = nullptr;
  std::wstring m_address;
  int m_port = 0;
  // Seconds, as in the settings.
  int m_timeout = 0;
};

}  // namespace gamespy
