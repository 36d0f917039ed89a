/*
 * Each hook finds the entry's CustomData session through CustomDataOf and treats null as having no
 * session. AddServerTables stores the session, which may be null, and ReleaseServerData deletes it
 * and clears the field.
 */
#include "BerylHookSteps.h"

#include "CustomData.h"

#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVServices/RVResult.h"
#include "admin/AdminPaneHooks.h"
#include "gshooks/GameSpyHookSteps.h"

namespace beryl {

namespace {

// A null entry gives null.
CustomData* CustomDataOf(RVPluginServerStruct* entry) {
  return entry ? static_cast<CustomData*>(entry->session) : nullptr;
}

}  // namespace

int AddServerTables(RVPluginServerStruct* entry, const gshooks::PluginTraits& traits) {
  win::HWND paneWindow = pluginPane ? pluginPane->GetWindow() : nullptr;
  // Create may give null. The server is declared even then, and the later hooks check for it.
  entry->session = CustomData::Create(GetHostWindow(), paneWindow, entry, traits);
  gshooks::DeclareServer(entry, traits);
  return 1;
}

int PingServer(RVPluginServerStruct* entry) {
  CustomData* session = CustomDataOf(entry);
  if (!session) {
    // No query can run, and the server must not look up.
    RVServerUpdate update(entry->data);
    entry->data->SetStateDown();
    return 1;
  }
  gshooks::RunQuery(entry, session->Query());
  return 1;
}

int ReleaseServerData(RVPluginServerStruct* entry) {
  if (!entry) return 1;
  // Deleting a null session does nothing, so calling this twice is harmless.
  delete CustomDataOf(entry);
  entry->session = nullptr;
  return 1;
}

int SendConsoleCommand(RVPluginServerStruct* entry, const std::wstring& command, IAdminResponse* receiver) {
  CustomData* session = CustomDataOf(entry);
  if (!session) return RV_NOT_INITIALIZED;
  return session->SendCommandWithResponse(command, receiver);
}

IRCONData* SessionOf(RVPluginServerStruct* entry) { return CustomDataOf(entry); }

int CreateAdminPane() { return admin::CreateAdminPane(SessionOf, {}); }

}  // namespace beryl
