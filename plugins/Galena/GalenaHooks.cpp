// Quake 2: what sets this plug-in apart; the hooks are the shared ones
// of plugins/quake.
#include "quakehooks/QuakePluginTraits.h"

const quake::PluginTraits quakePluginTraits = {.dialect = quake::Dialect::Quake2,
                                                .players = quake::kScorePingColumns,
                                                .join = quake::JoinForm::GameFolder,
                                                .gameRule = L"gamedir",
                                                .baseGame = nullptr};
