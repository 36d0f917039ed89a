// The functions a plug-in library exports by name: two that every one has,
// and one it may have.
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

// Optional. Called on the server's ping worker thread, between its queries,
// once the server is no longer monitored: the plug-in lets go of what it kept
// for the next query (a connected socket), as a query of an unmonitored
// server does at its end.
constexpr const char RV_PLUGIN_UNMONITORED_EXPORT[] = "unmonitoredRavensight_Protocol_3_5";
using RVPluginUnmonitoredFn = void (*)(RVHandle* server);
