// How the Admin pane, its pages and the players-list commands reach a
// server's remote-console session, and how they hold on to a server.
#pragma once

#include "RVServices/RVHandle.h"

class IRCONData;
struct RVPluginServerStruct;

namespace admin {

// The session of one of the plug-in's servers (its CustomData), or null
// when the server has none.
using SessionOf = IRCONData* (*)(RVPluginServerStruct* entry);

// A server the pane was told about, held by its handle: Get() gives the
// plug-in's record while the server is still in the plug-in's map, and null
// once it has been removed, so a removed server's record is never touched.
class ServerRef {
 public:
  void Set(const RVPluginServerStruct* entry);
  RVPluginServerStruct* Get() const;
  bool Is(const RVPluginServerStruct* entry) const;

 private:
  RVHandle m_handle;
  bool m_set = false;
};

}  // namespace admin
