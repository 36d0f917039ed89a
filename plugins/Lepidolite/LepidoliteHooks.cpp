// Lepidolite (Need For Speed 2): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy1/NoUserNetwork.h"

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::NoUserNetwork>,
    .joinParameters = gshooks::kNameOnly,
    .buddies = false,
    .texts = {.name = L"+name ", .password = L"+password ", .exec = L"+exec ", .separator = L" +gameport "},
};
