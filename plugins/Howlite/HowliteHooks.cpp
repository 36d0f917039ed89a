// Howlite (Star Wars Battlefront II): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/EmailJoinOption.h"
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy2/HowliteNetwork.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Deaths", 50}, {L"Ping", 50},
                                        {L"Team", 50},  {L"Kills", 50}, {L"Hero Points", 80}};
constexpr gshooks::Column kTeams[] = {{L"Name", 140}, {L"Score", 140}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy2::HowliteNetwork>,
    .players = kPlayers,
    .teams = kTeams,
    .teamCaption = L"Teams",
    .teamsAfterRules = true,
    .joinParameters = gshooks::kNameAndPassword,
    .declareMore = gshooks::DeclareEmailAddress,
    .texts = {.name = L"-name ", .password = L"-ppass "},
    .joinOptions = gshooks::AppendEmailAddress,
};
