// The two functions every plug-in library exports by name.
#pragma once

#include "RVServices/RVHandle.h"
#include "win/types.h"

// Called on the GUI thread right after loading: (host window, reserved 0,
// where to write the plug-in's message window).
constexpr const char RV_PLUGIN_INIT_EXPORT[] = "initRavensight_Protocol_3_5";
using RVPluginInitFn = void (*)(win::HWND host, int reserved, win::HWND* pluginWindow);

// Called on the server's ping worker thread with the server's handle (the
// start of the host's ping record); returns when the query is over.
constexpr const char RV_PLUGIN_PING_EXPORT[] = "pingRavensight_Protocol_3_5";
using RVPluginPingFn = void (*)(RVHandle* server);
