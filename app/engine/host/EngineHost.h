// The one place that binds the monitoring engine to the program: installs
// the program's environment for the main window, hands the engine's window
// messages to the server manager, and tears the engine down in order before
// main returns (nothing is left to static destructors).
//
// GUI thread only. Sequence in the program:
//   main window's HWND exists -> EngineHost::Install(hwnd, program folder)
//   -> MultiplePluginManager::LoadPlugins (plug-ins get hwnd at init)
//   -> MultipleServerManager::GetInstance()->LoadServers()
//   -> message loop, the main window calling HandleMessage
//   -> EngineHost::Shutdown() -> the tray back end goes.
//
// Install also makes the icon manager and the tray for the program folder.
// HandleMessage takes WM_RV_REFRESH_TIMER (2124: the tick, and the release of
// the message object) and RVHM_PINGDONE (1224: the ping-done work unless the
// flags say interim) and answers true; the window then does its own work
// (progress strip, shown pane). After shutdown they are dropped. Shutdown goes,
// in order: update check thread, server manager (servers leave their plug-ins,
// workers end, column widths saved), plug-in manager, the environment, icon
// manager, tray, application settings; it is safe twice. Singletons
// (RVAppSettings, SilentUpdateCheckThread, MultipleIconManager, ToolTray,
// MultiplePluginManager) are freed by their DestroyInstance here, never by
// static destructors; ToolTray before the tray back end goes, so that no icon
// stays behind.
#pragma once

#include "win/types.h"

#include <string>

class ProgramEnvironment;

class EngineHost {
 public:
  // The server manager's environment becomes the program's one for
  // mainWindow, which is also the window that plug-ins are given at init,
  // that ping workers post RVHM_PINGDONE to and that the refresh timers post
  // to. The icon manager and the tray are made for programFolder, the
  // program's data folder (its icons/ folder; ProgramFiles::DataFolder). Sounds that cannot be played are reported in the error window
  // under kSoundErrorTitle. A second call changes nothing.
  static constexpr const wchar_t* kSoundErrorTitle = L"Sound Error";
  static void Install(win::HWND mainWindow, const std::wstring& programFolder);
  static bool IsInstalled();
  // Null unless installed.
  static ProgramEnvironment* Environment();

  // The engine's part of the main window's messages:
  //   WM_RV_REFRESH_TIMER (2124): the server's tick; the message object
  //     posted with it is released here in every case;
  //   RVHM_PINGDONE (1224), flags other than interim: the ping-done work.
  // True when msg was one of them; the main window then does its own work
  // (its progress strip, the shown pane). After Shutdown the messages still
  // in the queue are taken and dropped.
  static bool HandleMessage(win::UINT msg, win::WPARAM wParam, win::LPARAM lParam);

  // In this order: the sound failures' reporter; the update check thread; the server manager (every server
  // leaves its plug-in, which ends its ping worker, and saves its column
  // widths); the plug-in manager (unloads the libraries); the environment;
  // the icon manager; the tray (its icons leave the tray, so call this while
  // the tray back end is still installed); the application settings. Safe to
  // call twice and without Install.
  static void Shutdown();
};
