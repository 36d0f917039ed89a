// Call of Duty: what sets this plug-in apart; the hooks are the shared ones
// of plugins/quake.
#include "quakehooks/QuakePluginTraits.h"

const quake::PluginTraits quakePluginTraits = {quake::Dialect::Quake3, quake::kScorePingColumns};
