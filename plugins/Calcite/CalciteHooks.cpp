// Calcite: what sets this plug-in apart; the hooks are the shared ones
// of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "CalciteJoin.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Ping", 60}, {L"Score", 60}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::Network>,
    .players = kPlayers,
    .joinParameters = gshooks::kNameRequiredAndPassword,
    .texts = {.name = L"-pn ", .password = L"-password ", .separator = L" -hostport ", .connect = L"-ip "},
    .joinPrefix = HostNamePrefix,
};
