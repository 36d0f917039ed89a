/*
 * Shared hook steps for every Quake-engine plug-in. entry->session holds the CustomData made by
 * AddServerTables, and each hook casts it back and returns early when it is null. PingServer runs
 * the session's status query on the ping worker while holding references on settings and data.
 * ReleaseServerData deletes the session and nulls the pointer, so a second release is harmless.
 */
#include "quakehooks/QuakeHookSteps.h"

#include "quakehooks/CustomData.h"

#include "RVFramework/JoinParameters.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/JoinParam.h"
#include "RVHostApi/RVCapability.h"
#include "RVServices/RVResult.h"
#include "quake/Network.h"
#include "win/window.h"

#include <string>

namespace quake {

namespace {

void DeclareJoinParameters(IRVServerSettings* settings, bool configFileOnly) {
  // Holds the settings write bracket for all the declarations, so they happen under one write.
  RVSettingsWrite write(settings);
  if (!configFileOnly) {
    DeclareJoinParameter(settings, JOIN_PARAM_PLAYER_NAME, false);
    DeclareJoinParameter(settings, JOIN_PARAM_PASSWORD, false);
  }
  DeclareJoinParameter(settings, JOIN_PARAM_CONFIG_FILE, false);
}

void DefineTable(IRVServerData* data, const wchar_t* id, const wchar_t* caption,
                 std::span<const PlayersColumn> columns) {
  data->CreateTable(id);
  data->SetTableName(id, caption);
  // The column count comes from the span: kRulesColumns gives 2 columns, column 0 "Name" and
  // column 1 "Value", each 140 wide.
  const int count = static_cast<int>(columns.size());
  data->SetNumCols(id, count);
  for (int col = 0; col < count; ++col) {
    data->SetColHeaderTitle(id, col, columns[col].title);
    data->SetColDefaultWidth(id, col, columns[col].width);
  }
}

constexpr PlayersColumn kRulesColumns[] = {{L"Name", 140}, {L"Value", 140}};

}  // namespace

int AddServerTables(RVPluginServerStruct* entry, const PluginTraits& traits) {
  // A failed allocation leaves the session null; the hooks that use it check.
  win::HWND paneWindow = pluginPane ? pluginPane->GetWindow() : nullptr;
  // May come back null. The join parameters and tables below are still declared, so the server's
  // view exists even without a session.
  entry->session = CustomData::Create(GetHostWindow(), paneWindow, entry, traits.dialect);
  DeclareJoinParameters(entry->settings, traits.configFileOnly);
  // One update bracket covers the pane and both table definitions.
  RVServerUpdate update(entry->data);
  // The window is checked again here: paneWindow above is passed to the session even when IsWindow
  // would reject it, but the pane is attached only to a live window.
  if (pluginPane && win::IsWindow(pluginPane->GetWindow())) entry->data->AddPluginPane(pluginPane);
  DefineTable(entry->data, Network::kUsersTable, L"Players", traits.players);
  // Tells the host which of the two tables lists the players.
  entry->data->SetUsersTableId(Network::kUsersTable);
  DefineTable(entry->data, Network::kPropertiesTable, L"Rules", kRulesColumns);
  return 1;
}

int PingServer(RVPluginServerStruct* entry) {
  auto* session = static_cast<CustomData*>(entry->session);
  if (session == nullptr) return 1;
  // Both references live until the function returns, so they cover the whole query.
  RVHostRef settingsRef(entry->settings);
  RVHostRef dataRef(entry->data);
  // The query reads address and port from the settings itself.
  session->Query().Query(nullptr);
  return 1;
}

int ServerUnmonitored(RVPluginServerStruct* entry) {
  if (auto* session = static_cast<CustomData*>(entry->session)) session->Query().CloseKeptSocket();
  return 1;
}

int ReleaseServerData(RVPluginServerStruct* entry) {
  if (entry == nullptr) return 1;
  // Deleting null does nothing, and nulling afterwards makes a repeated release harmless.
  delete static_cast<CustomData*>(entry->session);
  entry->session = nullptr;
  return 1;
}

int SendConsoleCommand(RVPluginServerStruct* entry, const std::wstring& command, IAdminResponse* receiver) {
  auto* session = static_cast<CustomData*>(entry->session);
  if (session == nullptr) return RV_NOT_INITIALIZED;
  return session->SendCommandWithResponse(command, receiver);
}

IRCONData* SessionOf(RVPluginServerStruct* entry) {
  return entry ? static_cast<CustomData*>(entry->session) : nullptr;
}

bool SupportsCapability(int id) { return id == RVCAP_AUXSTATUS || id == RVCAP_BUDDIES || id == RVCAP_JOIN; }

}  // namespace quake
