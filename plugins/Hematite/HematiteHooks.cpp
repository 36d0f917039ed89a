// Call of Duty: what sets this plug-in apart; the hooks are the shared ones
// of plugins/quake.
#include "quakehooks/QuakePluginTraits.h"

namespace {

constexpr admin::PlayerCommandSpec kCommands[] = {{L"Kick", L"kick \"%1%\""}, {L"Ban", L"banUser \"%1%\""}};

}  // namespace

const quake::PluginTraits quakePluginTraits = {
    .dialect = quake::Dialect::Quake3, .players = quake::kScorePingColumns, .commands = kCommands};
