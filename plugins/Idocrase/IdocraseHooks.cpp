// Idocrase (Tribes: Vengeance): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy2/TVNetwork.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 120}, {L"Ping", 50}, {L"Score", 50}, {L"Team", 90}};
constexpr gshooks::Column kTeams[] = {{L"Name", 120}, {L"Score", 50}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy2::TVNetwork>,
    .players = kPlayers,
    .teams = kTeams,
    .joinParameters = gshooks::kPasswordOnly,
    .texts = {.name = L"+name ", .password = L"+password ", .exec = L"+exec "},
};
