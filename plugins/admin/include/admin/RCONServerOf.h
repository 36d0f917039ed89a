// The console's view of a plug-in's server record (for the plug-ins' own
// CustomData; needs the framework's headers).
#pragma once

#include "admin/RCONServer.h"
#include "RVFramework/RVPluginServerStruct.h"

inline RCONServer RCONServerOf(RVPluginServerStruct* entry) {
  RCONServer server;
  server.record = entry;
  server.settings = entry->settings;
  server.data = entry->data;
  server.settingsKey = entry->settingsKey;
  return server;
}
