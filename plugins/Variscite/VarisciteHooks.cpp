// Variscite (Battlefield 1942): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy1/BFNetwork.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Kills", 50},   {L"Deaths", 50},
                                        {L"Team", 50},  {L"Ping", 50},  {L"Key Hash", 75}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::BFNetwork>,
    .players = kPlayers,
    .joinParameters = gshooks::kNameAndPassword,
    .texts = gshooks::kBattlefieldJoinTexts,
};
