// Tribes: its engine and Players columns; the rest is shared with the
// Half-Life family (plugins/hlhooks), the join the framework's template on
// the configured port.
#include "HalfLifeHooks.h"

#include "RVFramework/JoinTemplate.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "tribes/TribesNetworkDlg.h"

namespace {

constexpr hlhooks::Column kPlayers[] = {
    {L"Name", 150}, {L"Score", 40}, {L"Team", 75}, {L"Ping", 50}, {L"Packet Loss", 125}};

int AddServerTables(RVPluginServerStruct* entry) {
  return hlhooks::AddEngineServer(entry, std::make_unique<tribes::TribesNetworkDlg>(entry->data), kPlayers);
}

int JoinServer(RVPluginServerStruct* entry) { return entry ? ::JoinServer(entry, JoinTemplate()) : 1; }

}  // namespace

const RVPluginHooks rvPluginHooks = {.PingServer = hlhooks::PingServer,
                                     .AddServerTables = AddServerTables,
                                     .ReleaseServerData = hlhooks::ReleaseServerData,
                                     .JoinServer = JoinServer,
                                     .SupportsCapability = hlhooks::SupportsCapability};
