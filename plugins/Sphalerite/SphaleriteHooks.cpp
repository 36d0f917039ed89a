// Sphalerite (Unreal 2): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gshooks/WebAdminPaneHooks.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Ping", 40}, {L"Team", 40}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .record = gshooks::Record::WebAdmin,
    .makeQuery = gshooks::MakeQuery<gamespy1::Network>,
    .players = kPlayers,
    .joinParameters = gshooks::kNameAndPassword,
    .builder = gshooks::JoinBuilder::Url,
    .createAdminPane = gshooks::CreateWebAdminPane,
    .destroyAdminPane = gshooks::DestroyWebAdminPane,
};
