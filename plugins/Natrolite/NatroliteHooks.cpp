// Natrolite (Deus Ex): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/GameSpyPluginTraits.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Ping", 50}, {L"Team", 40}, {L"Mesh", 60}, {L"Skin", 60}, {L"Face", 60}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = {
    .makeQuery = gshooks::MakeQuery<gamespy1::Network>,
    .players = kPlayers,
    .joinParameters = gshooks::kNameAndPassword,
    .builder = gshooks::JoinBuilder::Url,
};
