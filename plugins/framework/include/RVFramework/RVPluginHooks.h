// What makes one plug-in different from another: the hooks the framework
// calls at fixed points. Each plug-in defines the table once, in its hooks
// file:
//
//   const RVPluginHooks rvPluginHooks = {.PingServer = PingServer, ...};
//
// A hook left null does nothing and gives the neutral answer noted.
#pragma once

#include "RVServices/IRVPluginMenu.h"

#include <string>

class IAdminResponse;
struct RVPluginServerStruct;

struct RVPluginHooks {
  // On the ping worker: runs the server's query and returns when the replies
  // are complete or the time-out has passed; writes through the entry's
  // live data inside an RVServerUpdate. May throw (the framework reports).
  int (*PingServer)(RVPluginServerStruct* entry) = nullptr;
  // On the ping worker, between queries, once the server is no longer
  // monitored: lets go of what the session kept for the next query (its
  // socket). Null: nothing is kept.
  int (*ServerUnmonitored)(RVPluginServerStruct* entry) = nullptr;
  // RVPM_ADDSERVER, the entry already in the map: makes the session,
  // declares join parameters, defines the tables.
  int (*AddServerTables)(RVPluginServerStruct* entry) = nullptr;
  // RVPM_REMOVESERVER and teardown: deletes the session (null entry: 1). Null: 1.
  int (*ReleaseServerData)(RVPluginServerStruct* entry) = nullptr;
  // RVPM_JOIN: starts the game client. Null: 1.
  int (*JoinServer)(RVPluginServerStruct* entry) = nullptr;
  // RVPM_CONTEXTMENU: 1 when it handled the menu. Null: 1, no items.
  int (*FillServerMenu)(RVPluginServerStruct* entry, IRVPluginMenu* menu) = nullptr;
  // RVPM_SETUP: makes pluginPane and registers menu commands; -3 out of memory.
  int (*CreateAdminPane)() = nullptr;
  // Teardown and detach: destroys pluginPane's window and the pane.
  int (*DestroyAdminPane)() = nullptr;
  // RVPM_CAPABILITY. Null: false for every id.
  bool (*SupportsCapability)(int id) = nullptr;
  // Extra work at library attach (after the module is set up) and detach
  // (after the framework's own clean-up).
  void (*Attach)() = nullptr;
  void (*Detach)() = nullptr;
  // RVPM_CONSOLECOMMAND: sends the command through the server's remote-console
  // session, the replies to the receiver; the session's answer, or -7 when
  // the server has none. Null: -7.
  int (*SendConsoleCommand)(RVPluginServerStruct* entry, const std::wstring& command,
                            IAdminResponse* receiver) = nullptr;
};

extern const RVPluginHooks rvPluginHooks;
