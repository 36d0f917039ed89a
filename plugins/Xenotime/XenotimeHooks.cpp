// Xenotime (Medal of Honor): what sets this plug-in apart; the hooks are the shared
// ones of plugins/gshooks.
#include "gshooks/MedalOfHonorTraits.h"

namespace {

constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Deaths", 50}, {L"Ping", 40}};

}  // namespace

const gshooks::PluginTraits gameSpyPluginTraits = gshooks::MedalOfHonorTraits(kPlayers);
