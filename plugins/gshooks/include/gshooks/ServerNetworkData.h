// A per-server record that owns the query object (Jadeite's form).
#pragma once

struct RVPluginServerStruct;

namespace gamespy {
class ServerQuery;
}

namespace gshooks {

struct ServerNetworkData {
  ServerNetworkData() = default;
  ~ServerNetworkData();
  ServerNetworkData(const ServerNetworkData&) = delete;
  ServerNetworkData& operator=(const ServerNetworkData&) = delete;

  gamespy::ServerQuery* query = nullptr;
  int reserved = 0;
  RVPluginServerStruct* owner = nullptr;
};

}  // namespace gshooks
