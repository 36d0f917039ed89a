// Jadeite (Serious Sam 2): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 150}, {L"Score", 50}, {L"Ping", 40}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .record = gshooks::Record::ServerNetworkData,
    .makeQuery = gshooks::MakeQuery<gamespy1::Network, gamespy1::PlayerValueMode::ToFragsKey>,
    .players = kPlayers,
    .texts = {.name = L"+name ", .password = L"+password ", .exec = L"+exec "},
};
