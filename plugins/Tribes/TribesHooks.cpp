// Tribes: its engine and tables; the ping, the release and the capabilities
// are those of the Half-Life family (plugins/hlhooks), the join the
// framework's template on the configured port.
#include "HalfLifeHooks.h"

#include "RVFramework/JoinParameters.h"
#include "RVFramework/JoinTemplate.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "tribes/TribesNetworkDlg.h"

#include <memory>

namespace {

using tribes::TribesNetworkDlg;

constexpr hlhooks::Column kPlayers[] = {
    {L"Name", 150}, {L"Score", 40}, {L"Team", 75}, {L"Ping", 50}, {L"Packet Loss", 125}};
constexpr hlhooks::Column kRules[] = {{L"Name", 140}, {L"Value", 140}};

int AddServerTables(RVPluginServerStruct* entry) {
  auto engine = std::make_unique<TribesNetworkDlg>(entry->data);
  if (engine->Create()) entry->session = engine.release();
  {
    RVSettingsWrite write(entry->settings);
    DeclareJoinParameter(entry->settings, JOIN_PARAM_PASSWORD, false);
  }
  RVServerUpdate update(entry->data);
  hlhooks::DefineTable(entry->data, TribesNetworkDlg::kUsersTable, L"Players", kPlayers);
  entry->data->SetUsersTableId(TribesNetworkDlg::kUsersTable);
  hlhooks::DefineTable(entry->data, TribesNetworkDlg::kPropertiesTable, L"Rules", kRules);
  return 1;
}

int JoinServer(RVPluginServerStruct* entry) { return entry ? ::JoinServer(entry, JoinTemplate()) : 1; }

}  // namespace

const RVPluginHooks rvPluginHooks = {.PingServer = hlhooks::PingServer,
                                     .AddServerTables = AddServerTables,
                                     .ReleaseServerData = hlhooks::ReleaseServerData,
                                     .JoinServer = JoinServer,
                                     .SupportsCapability = hlhooks::SupportsCapability};
