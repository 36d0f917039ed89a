// Beryl (Medal of Honor 1.10+): the GameSpy-1 query and join of Xenotime with
// two "Ping" columns, and the Admin pane whose console goes to the game port
// the server reports. No players-list commands.
#include "BerylHookSteps.h"

#include "RVFramework/RVPluginHooks.h"
#include "admin/AdminPaneHooks.h"
#include "gshooks/GameSpyHookSteps.h"
#include "gshooks/GameSpyJoin.h"
#include "gshooks/ShowIntroOption.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Ping", 50}, {L"Ping", 40}};

int AddServerTables(RVPluginServerStruct* entry) { return beryl::AddServerTables(entry, gameSpyPluginTraits); }
int JoinServer(RVPluginServerStruct* entry) { return gshooks::JoinServer(entry, gameSpyPluginTraits); }
bool SupportsCapability(int id) { return gshooks::SupportsCapability(id, gameSpyPluginTraits); }

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::Network>,
    .players = kPlayers,
    .joinParameters = gshooks::kNameAndPassword,
    .declareMore = gshooks::DeclareShowIntro,
    .texts = {.name = L"+set name ", .password = L"+password "},
    .joinOptions = gshooks::AppendShowIntro,
};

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
