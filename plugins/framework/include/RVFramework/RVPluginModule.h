// The plug-in library's module-wide state that hooks may use.
#pragma once

#include "RVFramework/RVPluginServerMap.h"
#include "RVHostApi/IRVPluginPane.h"
#include "win/types.h"

// The library's own module handle (for its strings and icons).
win::HINSTANCE GetPluginInstance();
// The host window given at init: parent of per-server session windows and
// receiver of RVHM_PINGDONE with the interim flag.
win::HWND GetHostWindow();
// The hidden message window the host talks to (null before init).
win::HWND GetMessageWindow();
// The plug-in's servers.
RVPluginServerMap& GetServerMap();

// The plug-in's pane (administration or settings pane), made by the
// CreateAdminPane hook and deleted by DestroyAdminPane; null otherwise.
extern IRVPluginPane* pluginPane;
