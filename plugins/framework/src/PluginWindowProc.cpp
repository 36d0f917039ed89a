// The message window's procedure: how the plug-in answers the host's
// messages (all on the GUI thread, one at a time).
#include "PluginModule_p.h"

#include "RVFramework/RVPluginHooks.h"
#include "RVFramework/RVPluginModule.h"
#include "RVHostApi/RVAddServerMsg.h"
#include "RVHostApi/RVConsoleCommandMsg.h"
#include "RVHostApi/RVPluginMessages.h"
#include "RVHostApi/RVPluginStrings.h"
#include "RVHostApi/RVShowPaneMsg.h"
#include "RVServices/RVPluginMenu.h"
#include "RVServices/RVResult.h"
#include "win/resource.h"
#include "win/window.h"

#include <new>
#include <string>

namespace framework {

namespace {

constexpr int kGuidBuffer = 257;

// With no ReleaseServerData hook, the release counts as success (1).
int ReleaseServerData(RVPluginServerStruct* entry) {
  return rvPluginHooks.ReleaseServerData ? rvPluginHooks.ReleaseServerData(entry) : 1;
}

// Session first, then the host's objects, then the record.
void FreeEntry(RVPluginServerStruct* entry) {
  // Null pointers are skipped, so a record holding no data or settings can still be freed.
  if (entry->data) entry->data->Release();
  if (entry->settings) entry->settings->Release();
  delete entry;
}

// Builds the key "Servers\<handle text>\<plug-in guid>". Each byte of both narrow strings is
// widened to one wchar_t as it stands, with no code-page conversion.
std::wstring SettingsKey(const RVHandle& server) {
  char guid[kGuidBuffer] = {};
  win::LoadStringA(instance, IDS_PLUGIN_GUID, guid, kGuidBuffer);
  std::wstring key = L"Servers\\";
  for (const char* p = server.toCharString(); *p; ++p) key += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  key += L'\\';
  for (const char* p = guid; *p; ++p) key += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return key;
}

void OnAddServer(const RVAddServerMsg* msg) {
  // With nothrow, a failed allocation drops the server without throwing out of the window
  // procedure.
  auto* entry = new (std::nothrow) RVPluginServerStruct(*msg->server, SettingsKey(*msg->server));
  if (!entry) return;
  entry->session = nullptr;
  entry->data = msg->data;
  entry->settings = msg->settings;
  // The record takes its own reference to each host object, and FreeEntry releases both. So a
  // rejected duplicate gives back just what was taken here.
  entry->data->AddRef();
  entry->settings->AddRef();
  if (!serverMap.Insert(entry->handle, entry)) {
    // The host never adds a server twice; the first record stays.
    FreeEntry(entry);
    return;
  }
  // The hook runs only for records the map accepted.
  if (rvPluginHooks.AddServerTables) rvPluginHooks.AddServerTables(entry);
}

// Out of the map before its session goes: a look-up meanwhile (a pane's)
// finds no record half released, and the end's removal of 100,000 servers
// looks each up once.
void OnRemoveServer(const RVHandle* server) {
  // Take finds and removes the record in one locked step. An unknown or already removed handle
  // does nothing.
  RVPluginServerStruct* entry = serverMap.Take(*server);
  if (!entry) return;
  ReleaseServerData(entry);
  FreeEntry(entry);
}

win::LRESULT OnJoin(const RVHandle* server) {
  RVPluginServerStruct* entry = serverMap.Find(*server);
  if (!entry) return 0;
  // An unknown server gives 0; a missing JoinServer hook gives 1.
  return rvPluginHooks.JoinServer ? rvPluginHooks.JoinServer(entry) : 1;
}

win::LRESULT OnContextMenu(const RVHandle* server, RVPluginMenu* menu) {
  RVPluginServerStruct* entry = serverMap.Find(*server);
  if (!entry) return 0;
  // The menu knows the current record only while FillServerMenu runs. Reset's destructor clears it
  // on every way out, including an exception thrown by the hook.
  menu->SetCurrentPluginServerStruct(entry);
  struct Reset {
    RVPluginMenu* menu;
    ~Reset() { menu->SetCurrentPluginServerStruct(nullptr); }
  } reset{menu};
  return rvPluginHooks.FillServerMenu ? rvPluginHooks.FillServerMenu(entry, menu) : 1;
}

void OnShowPane(const RVShowPaneMsg* msg, win::LPARAM flags) {
  RVPluginServerStruct* entry = serverMap.Find(*msg->server);
  if (!entry) return;
  // The record pointer itself goes as WPARAM and the host's flags go unchanged as LPARAM.
  // SendMessage returns only after the pane has handled the message.
  win::SendMessage(msg->pane->GetWindow(), RVPN_SHOWSERVER, reinterpret_cast<win::WPARAM>(entry), flags);
}

win::LRESULT OnConsoleCommand(const RVConsoleCommandMsg* msg) {
  // A null message, a null handle or an unknown server gives RV_NOT_FOUND. A null command is sent
  // as an empty string.
  RVPluginServerStruct* entry = msg && msg->server ? serverMap.Find(*msg->server) : nullptr;
  if (!entry) return RV_NOT_FOUND;
  if (!rvPluginHooks.SendConsoleCommand) return RV_NOT_INITIALIZED;
  return rvPluginHooks.SendConsoleCommand(entry, msg->command ? msg->command : L"", msg->receiver);
}

}  // namespace

win::LRESULT DeleteAllServers() {
  // GetAll returns a copy sorted by insertion order, so records are freed in the order they were
  // added and freeing touches no map node.
  for (RVPluginServerStruct* entry : serverMap.GetAll()) {
    ReleaseServerData(entry);
    FreeEntry(entry);
  }
  // Emptied, so that detach after teardown finds nothing to free twice.
  serverMap.Clear();
  if (rvPluginHooks.DestroyAdminPane) rvPluginHooks.DestroyAdminPane();
  return 0;
}

win::LRESULT PluginWindowProc(win::HWND hwnd, win::UINT message, win::WPARAM wParam, win::LPARAM lParam) {
  switch (message) {
    // Setup creates the admin pane through its hook; DeleteAllServers destroys it at teardown.
    case RVPM_SETUP:
      if (rvPluginHooks.CreateAdminPane) rvPluginHooks.CreateAdminPane();
      return 0;
    // Returning 0 from WM_CREATE lets window creation go on; WM_DESTROY needs no work.
    case win::WM_CREATE:
    case win::WM_DESTROY:
      return 0;
    case RVPM_TEARDOWN:
      return DeleteAllServers();
    case RVPM_ADDSERVER:
      OnAddServer(reinterpret_cast<const RVAddServerMsg*>(wParam));
      return 0;
    case RVPM_REMOVESERVER:
      OnRemoveServer(reinterpret_cast<const RVHandle*>(wParam));
      return 0;
    case RVPM_JOIN:
      return OnJoin(reinterpret_cast<const RVHandle*>(wParam));
    case RVPM_CONTEXTMENU:
      return OnContextMenu(reinterpret_cast<const RVHandle*>(wParam), reinterpret_cast<RVPluginMenu*>(lParam));
    case RVPM_CAPABILITY:
      // Returns 1 only when the hook exists and reports the capability passed in WPARAM.
      return rvPluginHooks.SupportsCapability && rvPluginHooks.SupportsCapability(static_cast<int>(wParam)) ? 1 : 0;
    case RVPM_SHOWPANE:
      OnShowPane(reinterpret_cast<const RVShowPaneMsg*>(wParam), lParam);
      return 0;
    case RVPM_CONSOLECOMMAND:
      return OnConsoleCommand(reinterpret_cast<const RVConsoleCommandMsg*>(wParam));
    default:
      // Every other message gets the default handling.
      return win::DefWindowProc(hwnd, message, wParam, lParam);
  }
}

}  // namespace framework
