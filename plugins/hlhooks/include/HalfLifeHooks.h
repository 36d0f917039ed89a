// The hooks of the plug-ins that query with the Half-Life family engine
// (halflife::CNetworkDlg or CSourceNetworkDlg). A plug-in's hooks file
// names its engine:
//
//   const RVPluginHooks rvPluginHooks = hlhooks::HooksOf<hlhooks::Engine::Source>();
//
// The administration pane, its menu commands and the join are not here yet:
// those hooks stay null (no pane, no menu items, join answers 1).
//
// The session of a server is its engine (a CNetworkDlg*), made and given its
// hidden window when the server is added, deleted when it is removed.
#pragma once

#include "RVFramework/RVPluginHooks.h"

struct RVPluginServerStruct;

namespace hlhooks {

enum class Engine { HalfLife, Source };

// One query on the ping worker, with the address, port and time-out of the
// server's settings. A server whose engine could not be made is shown down.
int PingServer(RVPluginServerStruct* entry);
// Makes the server's engine and its tables "UsersTable" (Players: Name,
// Score, Time) and "PropertiesTable" (Rules: Name, Value).
int AddServerTables(RVPluginServerStruct* entry, Engine engine);
// Deletes the engine (and with it its window); a null entry is fine.
int ReleaseServerData(RVPluginServerStruct* entry);
// Yes to the map as aux status, buddies and join.
bool SupportsCapability(int id);

template <Engine kEngine>
int AddServerTablesOf(RVPluginServerStruct* entry) {
  return AddServerTables(entry, kEngine);
}

template <Engine kEngine>
constexpr RVPluginHooks HooksOf() {
  return {.PingServer = PingServer,
          .AddServerTables = AddServerTablesOf<kEngine>,
          .ReleaseServerData = ReleaseServerData,
          .SupportsCapability = SupportsCapability};
}

}  // namespace hlhooks
