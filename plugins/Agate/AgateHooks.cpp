#include "HalfLifeHooks.h"

// Counter-Strike: Source starts through Steam as app 240.
const RVPluginHooks rvPluginHooks = hlhooks::HooksOf<hlhooks::Engine::Source, 240>();
