// Builds a server's context menu from what its plug-in (and the extenders
// that want menus) put into the plug-in menu; "No Options" when the answer
// is not 1. Returns 1.
#pragma once

class HostMenu;
class RVHandle;
class RVPluginMenu;
class ServerPluginBase;

int FillPluginMenu(HostMenu* menu, ServerPluginBase* plugin, RVHandle* server, RVPluginMenu* pluginMenu);
