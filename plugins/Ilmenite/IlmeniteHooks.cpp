// Soldier of Fortune 2: what sets this plug-in apart; the hooks are the shared ones
// of plugins/quake.
#include "quakehooks/QuakePluginTraits.h"

namespace {

constexpr quake::PlayersColumn kPlayers[] = {{L"Name", 150}, {L"Score", 50}, {L"Ping", 50}, {L"Team", 50}};

}  // namespace

const quake::PluginTraits quakePluginTraits = {quake::Dialect::Ilmenite, kPlayers};
