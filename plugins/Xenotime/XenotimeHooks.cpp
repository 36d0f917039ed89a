// Xenotime (Medal of Honor): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"
#include "gshooks/ShowIntroOption.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Deaths", 50}, {L"Ping", 40}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::Network>,
    .players = kPlayers,
    .joinParameters = gshooks::kNameAndPassword,
    .declareMore = gshooks::DeclareShowIntro,
    .texts = {.name = L"+set name ", .password = L"+password "},
    .joinOptions = gshooks::AppendShowIntro,
};
