// The hooks table of every Quake-engine plug-in, compiled into each: the
// shared steps with this plug-in's quakePluginTraits.
//
// Not yet here: the administration pane and its players-list commands
// (CreateAdminPane / DestroyAdminPane).
#include "quakehooks/QuakeHookSteps.h"
#include "quakehooks/QuakeJoin.h"
#include "quakehooks/QuakePluginTraits.h"

#include "RVFramework/RVPluginHooks.h"

namespace {

int AddServerTables(RVPluginServerStruct* entry) { return quake::AddServerTables(entry, quakePluginTraits); }
int JoinServer(RVPluginServerStruct* entry) { return quake::JoinServer(entry, quakePluginTraits); }

}  // namespace

const RVPluginHooks rvPluginHooks = {
    .PingServer = quake::PingServer,
    .AddServerTables = AddServerTables,
    .ReleaseServerData = quake::ReleaseServerData,
    .JoinServer = JoinServer,
    .SupportsCapability = quake::SupportsCapability,
    .SendConsoleCommand = quake::SendConsoleCommand,
};
