#include "HalfLifeHooks.h"

const RVPluginHooks rvPluginHooks = hlhooks::HooksOf<hlhooks::Engine::Source>();
