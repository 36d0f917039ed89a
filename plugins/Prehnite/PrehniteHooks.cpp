// Prehnite (C&C Renegade): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy1/InfoNetwork.h"

// Rules and counts only: no players table, and no buddies to find in one.
const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::InfoNetwork>,
    .joinParameters = gshooks::kNameAndPassword,
    .buddies = false,
    .texts = {.name = L"+NetPlayerName ", .password = L"+pass "},
};
