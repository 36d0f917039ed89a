// Window messages and command ids of the main window that are not part of
// the pane contract: the engine's timer, the tray, the update check and the
// commands of the window's menu.
#pragma once

#include "win/types.h"

namespace mainwnd {

constexpr win::UINT WM_HELP = 0x0053;
constexpr win::UINT WM_COMMAND = 0x0111;
constexpr win::UINT WM_SYSCOMMAND = 0x0112;
constexpr win::WPARAM BN_CLICKED = 0;

// Posted by the refresh timers of the monitored servers.
constexpr win::UINT WM_RV_REFRESH_TIMER = 0x84C;
// Callback of the program's own tray icon; the servers' icons use their ids.
constexpr win::UINT WM_RV_MAIN_TRAY_ICON = 0x84D;
constexpr win::UINT kFirstServerIconMessage = 0x8B0;
constexpr win::UINT kLastServerIconMessage = 0xBCF;
// Tray menu commands: the fixed items, then the dynamic ones (Join and the
// players); ids above the last dynamic one only clear the menu's records.
constexpr int kTrayMinimize = 2126;
constexpr int kTrayRestore = 2128;
constexpr int kTrayQuit = 2130;
constexpr int kTrayUpdate = 2132;
constexpr int kTrayAbout = 2134;
constexpr int kTrayHelp = 2136;
constexpr int kFirstTrayItem = 3024;
constexpr int kLastTrayItem = 4023;
// wParam non-zero enables the Update button.
constexpr win::UINT WM_RV_ENABLE_UPDATE = 1037;
// Posted by the update-found dialog's window when it is gone.
constexpr win::UINT WM_RV_CLOSE_UPDATE_FOUND = 2176;
// Posted on a termination signal: the program quits without asking anything
// (nobody is there to answer); unapplied edits are dropped.
constexpr win::UINT WM_RV_TERMINATE = 2177;
// Posted once the questions a quit closed have ended: the quit goes on.
constexpr win::UINT WM_RV_QUIT_AFTER_PROMPTS = 2189;
// Posted when the help page's opener gave up (wParam: its exit status).
constexpr win::UINT WM_RV_HELP_NOT_SHOWN = 2178;
// Posted by the update-found dialog's Yes: open the announced version's
// download page.
constexpr win::UINT WM_RV_UPDATE_ACCEPTED = 2179;

// Commands of the window's menu, with the numbers of the system menu.
constexpr win::WPARAM SC_ABOUT = 16;
constexpr win::WPARAM SC_UPDATE = 32;
constexpr win::WPARAM SC_HELPFILE = 48;
constexpr win::WPARAM SC_CHECKFORUPDATE = 1013;
constexpr win::WPARAM SC_RETRYPLUGINS = 1014;  // ours: refused plug-in files tried again
constexpr win::WPARAM SC_MINIMIZE = 0xF020;
constexpr win::WPARAM SC_CLOSE = 0xF060;

// Control ids of template 102.
constexpr int IDC_UPDATE = 1000;
constexpr int IDC_PANEFRAME = 1005;
constexpr int IDC_BANNER = 1006;
constexpr int IDC_APPLY = 1040;
constexpr int IDC_RESET = 1041;
constexpr int IDC_PROGRESS = 1079;
constexpr int IDC_SIZEGRIP = 1103;
constexpr int IDC_QUIT = 1104;

}  // namespace mainwnd
