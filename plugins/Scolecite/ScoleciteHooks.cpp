// Scolecite (Battlefield Vietnam): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy2/ScoleciteNetwork.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Deaths", 50},
                                        {L"Ping", 50},  {L"Team", 50},  {L"Kills", 50}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy2::ScoleciteNetwork>,
    .players = kPlayers,
    .joinParameters = gshooks::kNameAndPassword,
    .texts = gshooks::kBattlefieldJoinTexts,
};
