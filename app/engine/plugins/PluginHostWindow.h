// The window that plug-ins are given at init and that ping workers post
// RVHM_PINGDONE to: the main window in the program, a tool's own window
// elsewhere. Set on the GUI thread before the first plug-in is loaded.
#pragma once

#include "win/types.h"

class PluginHostWindow {
 public:
  static void Set(win::HWND window);
  static win::HWND Get();
};
