#include "HalfLifeHooks.h"

// Half-Life 2 starts through Steam as app 280.
const RVPluginHooks rvPluginHooks = hlhooks::HooksOf<hlhooks::Engine::Source, 280>();
