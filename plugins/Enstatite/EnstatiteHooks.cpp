// Enstatite (Global Operations): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Ping", 50}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::Network>,
    .players = kPlayers,
    .joinParameters = gshooks::kNameOnly,
    .texts = {.name = L"+name ", .password = L"+password ", .exec = L"+exec ", .separator = L" +port "},
};
