// The hooks the GameSpy plug-ins share, for one plug-in's traits. The
// entry's session holds the server's query object, or a record that owns it
// (traits.record); it is made by AddServerTables and deleted only by
// ReleaseServerData.
#pragma once

#include "gshooks/GameSpyPluginTraits.h"

class IRVServerSettings;
struct RVPluginServerStruct;

namespace gshooks {

// Makes the session and its query object, declares the join parameters and
// defines the tables; a web-admin record then reads the server's login.
// Gives 1.
int AddServerTables(RVPluginServerStruct* entry, const PluginTraits& traits);
// What AddServerTables does after the session: the join parameters, the
// plug-in's pane when its window exists, and the tables (for a plug-in that
// makes a session of its own).
void DeclareServer(RVPluginServerStruct* entry, const PluginTraits& traits);
// One run of the query on the ping worker, holding a reference on the
// settings and the live data meanwhile (also when the query throws).
void RunQuery(RVPluginServerStruct* entry, gamespy::ServerQuery& query);
// One query of the server on its ping worker, holding a reference on the
// settings and the live data meanwhile (also when the query throws). 0
// without a session, else 1.
int PingServer(RVPluginServerStruct* entry, const PluginTraits& traits);
// Deletes the session with its query object and nulls it; 1.
int ReleaseServerData(RVPluginServerStruct* entry, const PluginTraits& traits);
// Map column and joining; buddies unless the traits say not.
bool SupportsCapability(int id, const PluginTraits& traits);

// The query object in the entry's session, or null.
gamespy::ServerQuery* QueryOf(const RVPluginServerStruct* entry, const PluginTraits& traits);

}  // namespace gshooks
