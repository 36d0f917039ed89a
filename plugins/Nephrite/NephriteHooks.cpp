// Nephrite: what sets this plug-in apart; the hooks are the shared ones
// of plugins/quake.
#include "quakehooks/QuakePluginTraits.h"

namespace {

// The eighth column, the user id, is what the console's kick takes.
constexpr quake::PlayersColumn kPlayers[] = {{L"Name", 90}, {L"Score", 40}, {L"Ping", 45}, {L"Time", 55},
                                             {L"Skin", 65}, {L"Shirt", 55}, {L"Pants", 55}, {L"ID", 30}};

constexpr admin::PlayerCommandSpec kCommands[] = {{L"Kick", L"kick # %8%"}};

}  // namespace

const quake::PluginTraits quakePluginTraits = {.dialect = quake::Dialect::QuakeWorld,
                                                .players = kPlayers,
                                                .configFileOnly = true,
                                                .commands = kCommands};
