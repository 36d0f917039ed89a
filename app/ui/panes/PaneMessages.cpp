#include "panes/PaneMessages.h"

#include "win/window.h"

void PostPingStarted(win::HWND mainWindow, const RVHandle& server) {
  // A task on the GUI queue keeps its place among the posted messages.
  win::PostToGuiThread([mainWindow, handle = RVHandle(server)]() mutable {
    if (win::IsWindow(mainWindow))
      win::SendMessage(mainWindow, RVHM_PINGSTARTED, reinterpret_cast<win::WPARAM>(&handle), 0);
  });
}
