// The framework's own module-wide state and entry points, shared by its
// files. Plain globals of the library (each plug-in has its own set).
#pragma once

#include "RVFramework/RVPluginServerMap.h"
#include "win/types.h"

#define RV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace framework {

extern win::HINSTANCE instance;
extern win::HWND hostWindow;
extern win::HWND messageWindow;
extern bool classRegistered;
extern RVPluginServerMap serverMap;

constexpr wchar_t kMessageWindowClass[] = L"MessageWndClass";

void InitPluginModule(win::HINSTANCE module);
void PluginDetach();
// Teardown and detach: every record, then the pane.
win::LRESULT DeleteAllServers();
win::LRESULT PluginWindowProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam);

}  // namespace framework
