// Obsidian (America's Army 2): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy2/AA2Network.h"

namespace {

// "Gloal" is the title the game's players know.
constexpr gshooks::Column kPlayers[] = {{L"Name", 140}, {L"Enemy", 50}, {L"Leader", 50}, {L"Gloal", 50},
                                        {L"KIA", 50},   {L"ROE", 50},   {L"Honor", 50},  {L"Ping", 50}};
constexpr gshooks::Column kTeams[] = {{L"Team", 140}, {L"Score", 140}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy2::AA2Network>,
    .players = kPlayers,
    .teams = kTeams,
    .teamsAfterRules = true,
    .joinParameters = gshooks::kNameAndPassword,
    .builder = gshooks::JoinBuilder::Url,
};
