// Tourmaline (Neverwinter Nights): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy2/Network.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 120}, {L"Type", 50}, {L"Character", 120}, {L"Level", 40}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy2::Network>,
    .players = kPlayers,
    .joinParameters = gshooks::kPasswordOnly,
    .texts = {.name = L"+name ", .password = L"+password ", .exec = L"+exec "},
};
