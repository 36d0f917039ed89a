/*
 * Defines the framework's module-wide state: the module instance, the host and message windows,
 * the class-registered flag and the server map. The plain accessors return these values, or the
 * map by reference.
 */
#include "PluginModule_p.h"

#include "RVFramework/RVPluginModule.h"

namespace framework {
win::HINSTANCE instance = nullptr;
win::HWND hostWindow = nullptr;
win::HWND messageWindow = nullptr;
bool classRegistered = false;
RVPluginServerMap serverMap;
}  // namespace framework

IRVPluginPane* pluginPane = nullptr;

win::HINSTANCE GetPluginInstance() { return framework::instance; }
win::HWND GetHostWindow() { return framework::hostWindow; }
win::HWND GetMessageWindow() { return framework::messageWindow; }
RVPluginServerMap& GetServerMap() { return framework::serverMap; }
