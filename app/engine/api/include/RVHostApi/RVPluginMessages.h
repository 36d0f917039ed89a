// Window messages between the host and a plug-in library.
//
// The host drives a plug-in through its hidden message window with these
// messages, always sent (never posted) on the GUI thread. The plug-in talks
// back to the host window it was given at init. Numbers are fixed: plug-ins
// built against them must keep working with every host.
//
// At the program's quit a protocol plug-in gets, in this order: for each
// server it was given, in the list's order, RVPM_REMOVESERVER (that
// server's ping worker stopped first; a server whose worker would not stop
// in time is not removed from it and stays its own until the teardown),
// each extender attached to it getting the same right after it; then
// RVPM_TEARDOWN, and its library is freed. The extenders' RVPM_TEARDOWN
// comes after every protocol plug-in's. Where a worker could not be stopped
// at all, the plug-ins and extenders get no teardown and stay loaded to the
// process's end.
#pragma once

#include "win/types.h"

// Host -> plug-in window. wParam and lParam as noted; results as noted.
constexpr win::UINT RVPM_SETUP = 1034;          // 0, 0; right after init
constexpr win::UINT RVPM_TEARDOWN = 1035;       // 0, 0; before the library is freed
constexpr win::UINT RVPM_ADDSERVER = 1036;      // RVAddServerMsg*, 0
constexpr win::UINT RVPM_REMOVESERVER = 1037;   // RVHandle* of the server, 0
constexpr win::UINT RVPM_JOIN = 1038;           // RVHandle*, 0; result goes to the caller
constexpr win::UINT RVPM_CONTEXTMENU = 1039;    // RVHandle*, RVPluginMenu*; 1: menu filled
constexpr win::UINT RVPM_CAPABILITY = 1041;     // capability id (RVCapability.h), 0; non-zero: yes
constexpr win::UINT RVPM_EXTENDERATTACH = 1042; // RVHandle* of a protocol plug-in, 0; extenders only
constexpr win::UINT RVPM_SHOWPANE = 1124;       // RVShowPaneMsg*, update flags (3)
// RVConsoleCommandMsg*, 0: one command through the server's remote console
// (developer tools; the program's own console is the plug-in's Admin pane).
// 1 sent, 0 failed at once, -4 busy (the session's answers); -6 no such
// server; -7 the plug-in or server has no remote console.
constexpr win::UINT RVPM_CONSOLECOMMAND = 1043;

// Plug-in -> its own pane window: wParam the server's RVPluginServerStruct,
// lParam the host's update flags. Same number as RVPM_SHOWPANE, other window.
constexpr win::UINT RVPN_SHOWSERVER = 1124;
// Main window -> the selected pane's window, the host's panes and the
// plug-ins' alike (sent, 0, 0): store / discard the edits.
constexpr win::UINT RVPN_APPLY = 1125;
constexpr win::UINT RVPN_RESET = 1126;

// Plug-in or ping worker -> host window.
// wParam: the server's RVHandle* (the start of its ping record); lParam: flags.
constexpr win::UINT RVHM_PINGDONE = 1224;
constexpr win::LPARAM RV_PINGDONE_COMPLETE = 1;  // the ping is over
constexpr win::LPARAM RV_PINGDONE_INTERIM = 4;   // a partial result during a ping
// Any flag other than the interim one ends the ping; none at all does not.
constexpr bool PingDoneEndsPing(win::LPARAM flags) { return (flags & ~RV_PINGDONE_INTERIM) != 0; }
// wParam non-zero enables, 0 disables the main window's Apply / Reset button.
constexpr win::UINT RVHM_PLUGINAPPLYENABLE = 1225;
constexpr win::UINT RVHM_PLUGINRESETENABLE = 1226;

// Host panes -> main window, with the same meaning as the two above.
constexpr win::UINT RVHM_APPLYENABLE = 1035;
constexpr win::UINT RVHM_RESETENABLE = 1036;
// Sent to the main window when a server's ping starts: wParam its RVHandle*.
constexpr win::UINT RVHM_PINGSTARTED = 1040;
