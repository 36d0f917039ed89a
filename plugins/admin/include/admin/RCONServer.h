// What the remote console needs of the plug-in's record of one server. The
// plug-in fills it from its server record; `record` is passed back to the
// pane with RVPN_RCONUPDATED. Nothing here is owned.
#pragma once

#include <string>

class IRVServerData;
class IRVServerSettings;

struct RCONServer {
  void* record = nullptr;
  IRVServerSettings* settings = nullptr;
  IRVServerData* data = nullptr;
  // The plug-in's own settings key of the server, below the settings root.
  std::wstring settingsKey;
};
