// The small thread that owns the engines' hidden windows and pumps their
// messages, so that socket notices reach the engines' semaphores without the
// GUI thread. One per plug-in (the engine library is linked into each),
// shared by all its engines: started with the first engine's window and
// stopped, after its windows, with the last.
#pragma once

#include "win/window.h"

namespace halflife {

class CNetworkDlg;

class NoticeThread {
 public:
  // Takes a reference; the first one starts the thread. False when it could
  // not be started (no reference is taken then).
  static bool Acquire();
  // Gives one back; the last one ends the thread and waits for it.
  static void Release();
  // Creates the engine's window on the thread, where its WM_CREATE runs.
  // Needs a reference.
  static win::HWND CreateEngineWindow(CNetworkDlg* engine, win::WNDPROC proc);
  static void DestroyEngineWindow(win::HWND hwnd);
};

}  // namespace halflife
