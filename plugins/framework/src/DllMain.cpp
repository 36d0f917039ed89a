// The library entry point: set-up at attach, clean-up at detach.
#include "PluginModule_p.h"

#include "RVFramework/RVPluginHooks.h"
#include "RVFramework/RVPluginModule.h"
#include "win/module.h"
#include "win/window.h"

namespace framework {

void InitPluginModule(win::HINSTANCE module) {
  // Nothing more to set up here: window classes are registered per module
  // at init, and the platform needs no common-controls start-up.
  instance = module;
}

void PluginDetach() {
  DeleteAllServers();
  if (messageWindow) win::DestroyWindow(messageWindow);
  win::UnregisterClass(kMessageWindowClass, instance);
  // The library may stay mapped and be attached again: start clean then.
  messageWindow = nullptr;
  hostWindow = nullptr;
  classRegistered = false;
  pluginPane = nullptr;
}

}  // namespace framework

RV_PLUGIN_EXPORT win::BOOL DllMain(win::HINSTANCE module, win::DWORD reason, void*) {
  framework::instance = module;
  if (reason == win::DLL_PROCESS_DETACH) {
    framework::PluginDetach();
    if (rvPluginHooks.Detach) rvPluginHooks.Detach();
    framework::instance = nullptr;
  } else if (reason == win::DLL_PROCESS_ATTACH) {
    framework::InitPluginModule(module);
    if (rvPluginHooks.Attach) rvPluginHooks.Attach();
  }
  return win::TRUE;
}
