// Halo: what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gamespy1/HaloNetwork.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 60}, {L"Ping", 60}, {L"Team", 60}};
constexpr gshooks::Column kTeams[] = {{L"Name", 140}, {L"Score", 140}};

}  // namespace

// Joins on the port in the server's settings, not on a "hostport" rule.
const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::HaloNetwork>,
    .players = kPlayers,
    .teams = kTeams,
    .joinParameters = gshooks::kNameRequiredAndPassword,
    .port = gshooks::JoinPort::Configured,
    .texts = {.name = L"-name ", .password = L"-password ", .exec = L"-exec ", .connect = L"-connect "},
};
