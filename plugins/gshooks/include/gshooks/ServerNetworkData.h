// A per-server record that owns the query object (Jadeite's form).
#pragma once

struct RVPluginServerStruct;

namespace gamespy1 {
class Network;
}

namespace gshooks {

struct ServerNetworkData {
  ServerNetworkData() = default;
  ~ServerNetworkData();
  ServerNetworkData(const ServerNetworkData&) = delete;
  ServerNetworkData& operator=(const ServerNetworkData&) = delete;

  gamespy1::Network* query = nullptr;
  int reserved = 0;
  RVPluginServerStruct* owner = nullptr;
};

}  // namespace gshooks
