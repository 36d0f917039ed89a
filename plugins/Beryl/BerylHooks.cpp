// Beryl (Medal of Honor 1.10+): the GameSpy-1 query and join of the Medal of
// Honor plug-ins, and the Admin pane whose console goes to the game port the
// server reports. No players-list commands.
#include "BerylHookSteps.h"

#include "RVFramework/RVPluginHooks.h"
#include "admin/AdminPaneHooks.h"
#include "gshooks/GameSpyHookSteps.h"
#include "gshooks/GameSpyJoin.h"

namespace {

int AddServerTables(RVPluginServerStruct* entry) { return beryl::AddServerTables(entry, beryl::kTraits); }
int JoinServer(RVPluginServerStruct* entry) { return gshooks::JoinServer(entry, beryl::kTraits); }
bool SupportsCapability(int id) { return gshooks::SupportsCapability(id, beryl::kTraits); }

}  // namespace

const RVPluginHooks rvPluginHooks = {
    .PingServer = beryl::PingServer,
    .AddServerTables = AddServerTables,
    .ReleaseServerData = beryl::ReleaseServerData,
    .JoinServer = JoinServer,
    .CreateAdminPane = beryl::CreateAdminPane,
    .DestroyAdminPane = admin::DestroyAdminPane,
    .SupportsCapability = SupportsCapability,
    .SendConsoleCommand = beryl::SendConsoleCommand,
};
