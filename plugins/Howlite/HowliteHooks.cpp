// Howlite (Star Wars Battlefront II): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/BattlefrontTraits.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Deaths", 50}, {L"Ping", 50},
                                        {L"Team", 50},  {L"Kills", 50}, {L"Hero Points", 80}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = gshooks::BattlefrontTraits(kPlayers);
