// Elite Force: what sets this plug-in apart; the hooks are the shared ones
// of plugins/quake.
#include "quakehooks/QuakePluginTraits.h"

const quake::PluginTraits quakePluginTraits = {.dialect = quake::Dialect::Quake3,
                                                .players = quake::kScorePingColumns,
                                                .join = quake::JoinForm::GameFolder,
                                                .gameRule = L"gamename",
                                                .baseGame = nullptr};
