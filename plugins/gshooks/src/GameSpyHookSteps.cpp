/*
 * The hook steps shared by the GameSpy plug-ins, each driven by PluginTraits. Adding a server
 * makes the traits' query, wraps it in the session kind set by traits.record, declares join
 * parameters and tables, and loads a web-admin login. A ping finds the query through QueryOf and
 * refreshes it; release deletes the session as that same kind. MakeSession, QueryOf and
 * ReleaseServerData must be called with the same traits, since each casts the session by
 * traits.record.
 */
#include "gshooks/GameSpyHookSteps.h"

#include "gshooks/ServerNetworkData.h"
#include "gshooks/WebAdminServerData.h"

#include "RVFramework/JoinParameters.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/JoinParam.h"
#include "RVHostApi/RVCapability.h"
#include "gamespy/TableIds.h"
#include "gamespy/ServerQuery.h"
#include "win/window.h"

#include <new>
#include <string>

namespace gshooks {

namespace {

// The "Rules" table: Name and Value, 140 wide each.
constexpr Column kRulesColumns[] = {{L"Name", 140}, {L"Value", 140}};

void DefineTable(IRVServerData* data, const wchar_t* id, const wchar_t* caption, std::span<const Column> columns) {
  data->CreateTable(id);
  data->SetTableName(id, caption);
  const int count = static_cast<int>(columns.size());
  data->SetNumCols(id, count);
  for (int col = 0; col < count; ++col) {
    data->SetColHeaderTitle(id, col, columns[col].title);
    data->SetColDefaultWidth(id, col, columns[col].width);
  }
}

// "Servers\<server>\<GUID>": the last part is the plug-in's GUID.
std::wstring GuidOf(const std::wstring& settingsKey) {
  // Example: "Servers\abc\{G}" gives "{G}"; a key with no backslash is returned whole.
  const auto slash = settingsKey.rfind(L'\\');
  return slash == std::wstring::npos ? settingsKey : settingsKey.substr(slash + 1);
}

// Takes ownership of query. If allocation fails, the query is deleted and null returned;
// Record::Query stores the query itself as the session.
void* MakeSession(RVPluginServerStruct* entry, const PluginTraits& traits, gamespy::ServerQuery* query) {
  switch (traits.record) {
    case Record::WebAdmin: {
      auto* record = new (std::nothrow) WebAdminServerData;
      if (!record) break;
      record->query = query;
      return record;
    }
    case Record::ServerNetworkData: {
      auto* record = new (std::nothrow) ServerNetworkData;
      if (!record) break;
      record->query = query;
      record->owner = entry;
      return record;
    }
    case Record::Query:
      return query;
  }
  delete query;
  return nullptr;
}

}  // namespace

// For Record::Query, the session itself is the query.
gamespy::ServerQuery* QueryOf(const RVPluginServerStruct* entry, const PluginTraits& traits) {
  if (!entry || !entry->session) return nullptr;
  switch (traits.record) {
    case Record::WebAdmin:
      return static_cast<WebAdminServerData*>(entry->session)->query;
    case Record::ServerNetworkData:
      return static_cast<ServerNetworkData*>(entry->session)->query;
    case Record::Query:
      break;
  }
  return static_cast<gamespy::ServerQuery*>(entry->session);
}

// With no makeQuery, or a null query, the session stays null, but the parameters, pane and tables
// are still declared. The result is always 1.
int AddServerTables(RVPluginServerStruct* entry, const PluginTraits& traits) {
  gamespy::ServerQuery* query = traits.makeQuery ? traits.makeQuery() : nullptr;
  if (query) {
    query->SetServerSettings(entry->settings);
    query->SetServerData(entry->data);
  }
  // Out of memory leaves the session null: the ping then does nothing.
  entry->session = query ? MakeSession(entry, traits, query) : nullptr;
  DeclareServer(entry, traits);
  // Only a WebAdmin session gets its login, read from the server's key with the plug-in GUID taken
  // from that key.
  if (traits.record == Record::WebAdmin && entry->session)
    static_cast<WebAdminServerData*>(entry->session)->ReadLogin(entry->settingsKey, GuidOf(entry->settingsKey));
  return 1;
}

// The write bracket is taken only when there is something to declare. The teams table goes before
// or after "Rules" according to teamsAfterRules.
void DeclareServer(RVPluginServerStruct* entry, const PluginTraits& traits) {
  if (!traits.joinParameters.empty() || traits.declareMore) {
    RVSettingsWrite write(entry->settings);
    for (const JoinParameter& parameter : traits.joinParameters)
      DeclareJoinParameter(entry->settings, parameter.id, parameter.required);
    if (traits.declareMore) traits.declareMore(entry->settings);
  }

  RVServerUpdate update(entry->data);
  // Only a plug-in with a pane has one.
  if (pluginPane && win::IsWindow(pluginPane->GetWindow())) entry->data->AddPluginPane(pluginPane);
  // Without player columns there is no players table and no users table id.
  if (!traits.players.empty()) {
    DefineTable(entry->data, gamespy::kUsersTableId, L"Players", traits.players);
    entry->data->SetUsersTableId(gamespy::kUsersTableId);
  }
  const bool teams = !traits.teams.empty();
  if (teams && !traits.teamsAfterRules) DefineTable(entry->data, gamespy::kTeamTableId, traits.teamCaption, traits.teams);
  DefineTable(entry->data, gamespy::kPropertiesTableId, L"Rules", kRulesColumns);
  if (teams && traits.teamsAfterRules) DefineTable(entry->data, gamespy::kTeamTableId, traits.teamCaption, traits.teams);
}

// 0 when the server has no query, as when its session could not be made.
int PingServer(RVPluginServerStruct* entry, const PluginTraits& traits) {
  gamespy::ServerQuery* query = QueryOf(entry, traits);
  if (!query) return 0;
  RunQuery(entry, *query);
  return 1;
}

// The references on settings and data are held for the length of Refresh.
void RunQuery(RVPluginServerStruct* entry, gamespy::ServerQuery& query) {
  RVHostRef settingsRef(entry->settings);
  RVHostRef dataRef(entry->data);
  query.Refresh();
}

// The WebAdmin and ServerNetworkData records delete their query in their destructors; the session
// is nulled so a second release does nothing.
int ReleaseServerData(RVPluginServerStruct* entry, const PluginTraits& traits) {
  if (!entry || !entry->session) return 1;
  switch (traits.record) {
    case Record::WebAdmin:
      delete static_cast<WebAdminServerData*>(entry->session);
      break;
    case Record::ServerNetworkData:
      delete static_cast<ServerNetworkData*>(entry->session);
      break;
    case Record::Query:
      delete static_cast<gamespy::ServerQuery*>(entry->session);
      break;
  }
  entry->session = nullptr;
  return 1;
}

// Aux status and join for every plug-in, buddies only when the traits allow it.
bool SupportsCapability(int id, const PluginTraits& traits) {
  return id == RVCAP_AUXSTATUS || id == RVCAP_JOIN || (id == RVCAP_BUDDIES && traits.buddies);
}

}  // namespace gshooks
