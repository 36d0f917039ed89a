// The two exports the host resolves by name.
#include "PluginModule_p.h"

#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginHooks.h"
#include "RVHostApi/RVPluginStrings.h"
#include "RVServices/RVError.h"
#include "RVServices/RVReportScope.h"
#include "win/module.h"
#include "win/resource.h"
#include "win/window.h"

#include <string>

namespace {

constexpr int kGuidBuffer = 50;

std::wstring Widen(const char* text) {
  std::wstring wide;
  for (const char* p = text; *p; ++p) wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return wide;
}

void ReportPingError(RVPluginServerStruct* entry) {
  std::wstring name;
  try {
    RVSettingsRead read(entry->settings);
    name = entry->settings->GetUserSetServerName();
  } catch (...) {
  }
  std::wstring text = L"A error occured in an unknown plugin";
  text += L" while pinging \"";
  text += name;
  text += L"\"";
  text += L". This may cause a greater plugin crash.";
  RVError::GetInstance()->SetError(L"Plugin Error", text.c_str());
}

}  // namespace

RV_PLUGIN_EXPORT void initRavensight_Protocol_3_5(win::HWND host, int, win::HWND* out) {
  using namespace framework;
  hostWindow = host;
  // Without a DllMain call (a damaged symbol table hides it) the module is
  // still its own: its strings and its class are its, never the program's.
  if (!instance) instance = win::GetModuleFromAddress(reinterpret_cast<const void*>(&PluginWindowProc));
  // A failed load leaves the title empty; the host refuses such a plug-in anyway.
  char guid[kGuidBuffer] = {};
  win::LoadStringA(instance, IDS_PLUGIN_GUID, guid, kGuidBuffer);
  RVHandle handle(guid);
  if (!classRegistered) {
    win::WNDCLASS wc;
    wc.lpfnWndProc = PluginWindowProc;
    wc.hInstance = instance;
    wc.lpszClassName = kMessageWindowClass;
    classRegistered = win::RegisterClass(&wc) != 0 || win::GetLastError() == win::ERROR_CLASS_ALREADY_EXISTS;
  }
  // Message windows are never shown.
  if (!messageWindow) messageWindow = win::CreateWindow(kMessageWindowClass, Widen(handle.toCharString()).c_str(), instance);
  if (out) *out = messageWindow;
}

RV_PLUGIN_EXPORT void unmonitoredRavensight_Protocol_3_5(RVHandle* server) {
  RVPluginServerStruct* entry = framework::serverMap.Find(*server);
  if (!entry) return;
  try {
    if (rvPluginHooks.ServerUnmonitored) rvPluginHooks.ServerUnmonitored(entry);
  } catch (...) {
    ReportPingError(entry);
  }
}

RV_PLUGIN_EXPORT void pingRavensight_Protocol_3_5(RVHandle* server) {
  RVPluginServerStruct* entry = framework::serverMap.Find(*server);
  if (!entry) return;
  // Whatever a server sends, a ping reports each cause once, at its end.
  RVReportScope reports;
  try {
    if (rvPluginHooks.PingServer) rvPluginHooks.PingServer(entry);
  } catch (...) {
    ReportPingError(entry);
  }
}
