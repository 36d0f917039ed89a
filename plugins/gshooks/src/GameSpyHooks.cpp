// The hooks table of every GameSpy plug-in, compiled into each: the shared
// steps with this plug-in's gameSpyPluginTraits.
#include "gshooks/GameSpyHookSteps.h"
#include "gshooks/GameSpyJoin.h"
#include "gshooks/GameSpyPluginTraits.h"

#include "RVFramework/RVPluginHooks.h"

namespace {

// Each hook passes this plug-in's gameSpyPluginTraits to the shared step of the same name.
int PingServer(RVPluginServerStruct* entry) { return gshooks::PingServer(entry, gameSpyPluginTraits); }
int AddServerTables(RVPluginServerStruct* entry) { return gshooks::AddServerTables(entry, gameSpyPluginTraits); }
int ReleaseServerData(RVPluginServerStruct* entry) {
  return gshooks::ReleaseServerData(entry, gameSpyPluginTraits);
}
int JoinServer(RVPluginServerStruct* entry) { return gshooks::JoinServer(entry, gameSpyPluginTraits); }
bool SupportsCapability(int id) { return gshooks::SupportsCapability(id, gameSpyPluginTraits); }
// A plug-in without pane hooks answers 1, as if the pane had been made.
int CreateAdminPane() {
  return gameSpyPluginTraits.createAdminPane ? gameSpyPluginTraits.createAdminPane() : 1;
}
int DestroyAdminPane() {
  return gameSpyPluginTraits.destroyAdminPane ? gameSpyPluginTraits.destroyAdminPane() : 1;
}

}  // namespace

// The exported table the host calls; hooks not named stay empty.
const RVPluginHooks rvPluginHooks = {
    .PingServer = PingServer,
    .AddServerTables = AddServerTables,
    .ReleaseServerData = ReleaseServerData,
    .JoinServer = JoinServer,
    .CreateAdminPane = CreateAdminPane,
    .DestroyAdminPane = DestroyAdminPane,
    .SupportsCapability = SupportsCapability,
};
