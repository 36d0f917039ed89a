// Malachite (Urban Operations): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy1/Network.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Team", 50}, {L"Ping", 50}};

}  // namespace

// Player names may hold backslashes: a name runs up to the player's "team_" key.
const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::Network, gamespy1::PlayerValueMode::ToTeamKey>,
    .players = kPlayers,
    .texts = {.separator = L" ", .connect = L"-client "},
};
