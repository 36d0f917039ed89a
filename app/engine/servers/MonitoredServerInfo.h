#pragma once

#include "RVServices/RVHandle.h"

class IManagedData;
class IManagedPlugin;
class IManagedSettings;

struct MonitoredServerInfo {
  RVHandle handle{""};  // not a fresh GUID: it is always filled in
  int index = -1;
  IManagedSettings* settings = nullptr;
  IManagedData* data = nullptr;
  IManagedPlugin* plugin = nullptr;  // null: no plug-in
};
