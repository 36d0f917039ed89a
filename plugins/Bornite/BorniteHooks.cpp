// Bornite (Serious Sam): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy1/BorniteNetwork.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Ping", 40}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::BorniteNetwork, gamespy1::PlayerValueMode::ToFragsKey>,
    .players = kPlayers,
    .texts = {.name = L"+name ", .password = L"+password ", .exec = L"+exec "},
};
