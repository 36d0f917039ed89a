// Fluorite (Alien v Predator 2): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "FluoriteJoin.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Race", 50}, {L"Ping", 50}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::Network>,
    .players = kPlayers,
    .declareMore = DeclareFluoriteJoin,
    .builder = gshooks::JoinBuilder::Own,
    .joinServer = JoinFluorite,
};
