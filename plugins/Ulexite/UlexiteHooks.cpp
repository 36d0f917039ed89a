// Ulexite (Battlefield 2): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy2/UlexiteNetwork.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 45}, {L"Ping", 45}, {L"Team", 50},
                                        {L"Deaths", 50}, {L"ID", 60},   {L"Skill", 40}};
constexpr gshooks::Column kTeams[] = {{L"Name", 140}, {L"Score", 140}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy2::UlexiteNetwork>,
    .players = kPlayers,
    .teams = kTeams,
    .joinParameters = gshooks::kPasswordOnly,
    .texts = {.prefix = L"+restart 1", .password = L"+password ", .separator = L" +port ", .connect = L"+joinServer "},
};
