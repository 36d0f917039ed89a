// Capability ids: the wParam of RVPM_CAPABILITY. A protocol plug-in is asked
// in the order 0, 4, 2, 1, 3, 5; an extender in the order 1, 0.
#pragma once

enum RVCapability : int {
  // Protocol plug-in: the server has an auxiliary status value (the map).
  // Extender: ping me after the protocol plug-in.
  RVCAP_AUXSTATUS = 0,
  // Protocol plug-in: the port cannot be edited.
  // Extender: pass me the server's context menu.
  RVCAP_FIXEDPORT = 1,
  // The server has no port at all.
  RVCAP_NOPORT = 2,
  // The server gets the Buddies pane.
  RVCAP_BUDDIES = 3,
  // The server gets the Join pane and the tray menu's join item.
  RVCAP_JOIN = 4,
  // The address cannot be edited.
  RVCAP_FIXEDADDRESS = 5,
};
