// Azurite (America's Army): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy1/AANetwork.h"

namespace {

// Replaced by the columns of the game version the server reports.
constexpr gshooks::Column kPlayers[] = {{L"Name", 140}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::AANetwork>,
    .players = kPlayers,
    .joinParameters = gshooks::kNameAndPassword,
    .builder = gshooks::JoinBuilder::Url,
};
