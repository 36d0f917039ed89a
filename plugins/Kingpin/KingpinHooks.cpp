// Kingpin: what sets this plug-in apart; the hooks are the shared ones
// of plugins/quake.
#include "quakehooks/QuakePluginTraits.h"

const quake::PluginTraits quakePluginTraits = {quake::Dialect::Quake2, quake::kScorePingColumns};
