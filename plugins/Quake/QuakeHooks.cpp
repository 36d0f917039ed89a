// Quake (NetQuake): its engine and Players columns; no join parameters, and
// the join answers 0 whatever happened. The rest is shared with the
// Half-Life family (plugins/hlhooks).
#include "HalfLifeHooks.h"

#include "RVFramework/JoinTemplate.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "netquake/NetQuakeNetworkDlg.h"

namespace {

constexpr hlhooks::Column kPlayers[] = {{L"Name", 150},    {L"Score", 40}, {L"Time", 60},
                                        {L"Address", 120}, {L"Shirt", 60}, {L"Pants", 60}};

int AddServerTables(RVPluginServerStruct* entry) {
  return hlhooks::AddEngineServer(entry, std::make_unique<netquake::NetQuakeNetworkDlg>(entry->data), kPlayers,
                                  false);
}

int JoinServer(RVPluginServerStruct* entry) {
  if (entry) ::JoinServer(entry, JoinTemplate());
  return 0;
}

}  // namespace

const RVPluginHooks rvPluginHooks = {.PingServer = hlhooks::PingServer,
                                     .AddServerTables = AddServerTables,
                                     .ReleaseServerData = hlhooks::ReleaseServerData,
                                     .JoinServer = JoinServer,
                                     .SupportsCapability = hlhooks::SupportsCapability};
