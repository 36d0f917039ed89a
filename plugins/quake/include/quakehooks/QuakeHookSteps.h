// The hooks the Quake-engine plug-ins share, for one plug-in's traits. The
// entry's session is a CustomData (remote console and status query), made by
// AddServerTables and deleted by ReleaseServerData; it is null when it could
// not be made, and every hook checks that.
#pragma once

#include "quakehooks/QuakePluginTraits.h"

#include <string>

class IAdminResponse;
class IRCONData;
struct RVPluginServerStruct;

namespace quake {

// Makes the session, declares the join parameters (1 "Player Name",
// 2 "Password", 3 "Config File"; only 3 with configFileOnly), attaches the
// plug-in's pane when its window exists and defines "UsersTable"
// ("Players") and "PropertiesTable" ("Rules"). Gives 1.
int AddServerTables(RVPluginServerStruct* entry, const PluginTraits& traits);
// Runs one query of the session on the ping worker, holding a reference on
// the settings and the live data meanwhile. Gives 1.
int PingServer(RVPluginServerStruct* entry);
// On the ping worker once the server is no longer monitored: the query's
// kept socket is closed. Gives 1.
int ServerUnmonitored(RVPluginServerStruct* entry);
// Deletes the session and nulls it; a null entry gives 1 too.
int ReleaseServerData(RVPluginServerStruct* entry);
// One console command through the session (GUI thread): its answer (1, 0,
// -4), or -7 when the server has no session.
int SendConsoleCommand(RVPluginServerStruct* entry, const std::wstring& command, IAdminResponse* receiver);
// The server's remote-console session, or null when it has none.
IRCONData* SessionOf(RVPluginServerStruct* entry);
// Map column, buddies and joining: yes.
bool SupportsCapability(int id);

}  // namespace quake
