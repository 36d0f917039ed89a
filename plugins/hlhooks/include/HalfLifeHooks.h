// The hooks of the plug-ins that query with the Half-Life family engine
// (halflife::CNetworkDlg or CSourceNetworkDlg). A plug-in's hooks file
// names its engine and, for a game started through Steam, its Steam app:
//
//   const RVPluginHooks rvPluginHooks = hlhooks::HooksOf<hlhooks::Engine::Source, 240>();
//
// Each has the Admin pane, and "Kick" and "Ban" on the players list.
//
// The session of a server is its engine (a CNetworkDlg*), made and given its
// hidden window when the server is added, deleted when it is removed. It has
// no remote console yet, so the pane shows these servers without one.
#pragma once

#include "RVFramework/RVPluginHooks.h"
#include "admin/AdminPaneHooks.h"

struct RVPluginServerStruct;

namespace hlhooks {

enum class Engine { HalfLife, Source };

// The plug-ins' own join option: "Console", a boolean, "TRUE" by default.
constexpr int kConsoleOption = 501;

// One query on the ping worker, with the address, port and time-out of the
// server's settings. A server whose engine could not be made is shown down.
int PingServer(RVPluginServerStruct* entry);
// Makes the server's engine, declares the join parameters (2 "Password",
// 501 "Console"; with a Steam app, the join application's description asks
// for Steam) and makes the tables "UsersTable" (Players: Name, Score, Time)
// and "PropertiesTable" (Rules: Name, Value).
int AddServerTables(RVPluginServerStruct* entry, Engine engine, int steamAppId);
// Deletes the engine (and with it its window); a null entry is fine.
int ReleaseServerData(RVPluginServerStruct* entry);
// Starts the game client: 1 when it was started, 0 when not (the user is
// told why). The game folder comes from the rule the engine writes.
int JoinServer(RVPluginServerStruct* entry, Engine engine, int steamAppId);
// Yes to the map as aux status, buddies and join.
bool SupportsCapability(int id);
// The server's remote-console session, or null when it has none.
IRCONData* SessionOf(RVPluginServerStruct* entry);
// The Admin pane and the players-list commands "Kick" and "Ban".
int CreateAdminPane();

template <Engine kEngine, int kSteamAppId>
int AddServerTablesOf(RVPluginServerStruct* entry) {
  return AddServerTables(entry, kEngine, kSteamAppId);
}

template <Engine kEngine, int kSteamAppId>
int JoinServerOf(RVPluginServerStruct* entry) {
  return JoinServer(entry, kEngine, kSteamAppId);
}

// kSteamAppId 0: the game is started directly, not through Steam.
template <Engine kEngine, int kSteamAppId = 0>
constexpr RVPluginHooks HooksOf() {
  return {.PingServer = PingServer,
          .AddServerTables = AddServerTablesOf<kEngine, kSteamAppId>,
          .ReleaseServerData = ReleaseServerData,
          .JoinServer = JoinServerOf<kEngine, kSteamAppId>,
          .FillServerMenu = admin::FillServerMenu,
          .CreateAdminPane = CreateAdminPane,
          .DestroyAdminPane = admin::DestroyAdminPane,
          .SupportsCapability = SupportsCapability};
}

}  // namespace hlhooks
