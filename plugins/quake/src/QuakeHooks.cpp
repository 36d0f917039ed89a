// The hooks table of every Quake-engine plug-in, compiled into each: the
// shared steps with this plug-in's quakePluginTraits, and the Admin pane
// with the traits' players-list commands.
#include "quakehooks/QuakeHookSteps.h"
#include "quakehooks/QuakeJoin.h"
#include "quakehooks/QuakePluginTraits.h"

#include "RVFramework/RVPluginHooks.h"
#include "admin/AdminPaneHooks.h"

namespace {

int AddServerTables(RVPluginServerStruct* entry) { return quake::AddServerTables(entry, quakePluginTraits); }
int JoinServer(RVPluginServerStruct* entry) { return quake::JoinServer(entry, quakePluginTraits); }
int CreateAdminPane() { return admin::CreateAdminPane(quake::SessionOf, quakePluginTraits.commands); }

}  // namespace

const RVPluginHooks rvPluginHooks = {
    .PingServer = quake::PingServer,
    .ServerUnmonitored = quake::ServerUnmonitored,
    .AddServerTables = AddServerTables,
    .ReleaseServerData = quake::ReleaseServerData,
    .JoinServer = JoinServer,
    .FillServerMenu = admin::FillServerMenu,
    .CreateAdminPane = CreateAdminPane,
    .DestroyAdminPane = admin::DestroyAdminPane,
    .SupportsCapability = quake::SupportsCapability,
    .SendConsoleCommand = quake::SendConsoleCommand,
};
