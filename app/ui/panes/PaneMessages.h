// Window messages between the main window and the panes it shows. The
// host-window messages shared with the plug-ins (RVHM_PINGDONE,
// RVHM_PINGSTARTED, the Apply/Reset enable pairs) are in RVPluginMessages.h.
//
// PostPingStarted queues RVHM_PINGSTARTED with a copy of the server's handle
// (wParam is an RVHandle* valid while the message is handled), never a pointer
// the tree may free.
#pragma once

#include "RVHostApi/RVPluginMessages.h"
#include "RVServices/RVHandle.h"
#include "win/types.h"

// Main window -> the selected pane's window (sent). wParam: the selected
// server's MonitoredServerInfo* (null for a settings pane); lParam: flags.
constexpr win::UINT RVPN_SERVERCHANGED = 1034;
constexpr win::LPARAM RVPN_FLAG_RESULTS = 1;   // a query finished
constexpr win::LPARAM RVPN_FLAG_SETTINGS = 2;  // (re)read the server's settings
constexpr win::LPARAM RVPN_FLAG_INTERIM = 4;   // partial results during a query
constexpr win::LPARAM RVPN_FLAG_SHOWN = RVPN_FLAG_RESULTS | RVPN_FLAG_SETTINGS;

// Main window -> the shown pane's window (posted): the selected server's busy
// state or the Update button changed. wParam 0 or the MonitoredServerInfo*.
constexpr win::UINT RVPN_BUSYCHANGED = 1040;
// RVPN_APPLY and RVPN_RESET, sent to host and plug-in panes alike, are in
// RVPluginMessages.h.

// Queues RVHM_PINGSTARTED for the main window. The message carries a copy of
// the server's handle that lives until the message is handled, so deleting
// the server meanwhile leaves nothing dangling; a dead window gets nothing.
void PostPingStarted(win::HWND mainWindow, const RVHandle& server);
