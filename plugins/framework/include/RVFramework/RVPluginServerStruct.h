// A plug-in's record of one server the host handed to it. The host owns the
// live data and the settings; the record holds one reference on each while
// it is in the server map. The session is the plug-in's own per-server
// object (its type is the plug-in's), made by its AddServerTables hook and
// deleted only by its ReleaseServerData hook.
#pragma once

#include "RVHostApi/IRVServerData.h"
#include "RVHostApi/IRVServerSettings.h"
#include "RVServices/RVHandle.h"

#include <string>

struct RVPluginServerStruct {
  // Copies the handle and the key; the caller sets the pointers.
  RVPluginServerStruct(const RVHandle& server, const std::wstring& key);
  // Not virtual; touches neither the pointers nor the session.
  ~RVPluginServerStruct();
  RVPluginServerStruct(const RVPluginServerStruct&) = delete;
  RVPluginServerStruct& operator=(const RVPluginServerStruct&) = delete;

  RVHandle handle;
  IRVServerData* data = nullptr;
  IRVServerSettings* settings = nullptr;
  // "Servers\<server handle>\<plug-in GUID>": the plug-in's own settings
  // key of the server, below the settings root.
  std::wstring settingsKey;
  void* session = nullptr;
};
