// Ping: a refresh is one series of ICMP echoes. One series at a time in the
// whole plug-in (EchoSeries), so the servers' workers take turns.
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginHooks.h"
#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVFramework/RVServerPane.h"
#include "RVHostApi/RVCapability.h"
#include "RVHostApi/RVPluginMessages.h"
#include "icmp/CSettingsDlg.h"
#include "icmp/EchoCount.h"
#include "icmp/EchoSeries.h"
#include "win/window.h"

namespace {

icmp::EchoCount* CountOf(RVPluginServerStruct* entry) {
  return entry ? static_cast<icmp::EchoCount*>(entry->session) : nullptr;
}

int AddServerTables(RVPluginServerStruct* entry) {
  auto* count = new icmp::EchoCount;
  count->value = icmp::EchoCount::ReadStored(entry->settingsKey, icmp::EchoSeries::kDefaultCount);
  entry->session = count;
  RVServerUpdate update(entry->data);
  if (pluginPane && win::IsWindow(pluginPane->GetWindow())) entry->data->AddPluginPane(pluginPane);
  const std::wstring table = icmp::EchoSeries::kTable;
  entry->data->CreateTable(table);
  entry->data->SetTableName(table, L"Results");
  entry->data->SetNumCols(table, 3);
  const wchar_t* titles[] = {L"Seq#", L"Bytes", L"Response Time"};
  // Together they fill the list at the window's first resizable size, with
  // room left for a vertical scroll bar.
  const int widths[] = {50, 60, 320};
  for (int col = 0; col < 3; ++col) {
    entry->data->SetColHeaderTitle(table, col, titles[col]);
    entry->data->SetColDefaultWidth(table, col, widths[col]);
  }
  return 1;
}

int PingServer(RVPluginServerStruct* entry) {
  icmp::EchoCount* count = CountOf(entry);
  if (!count) return 1;
  RVHostRef<IRVServerSettings> settings(entry->settings);
  RVHostRef<IRVServerData> data(entry->data);
  std::wstring address;
  {
    RVSettingsRead lock(entry->settings);
    address = entry->settings->GetServerAddress();
  }
  // Posted, never sent: a send from here could wait on a GUI thread that
  // waits on this worker. The host's own notice ends the ping.
  icmp::EchoSeries::Run(address, entry->data, entry->settings, count->value, [entry] {
    win::PostMessage(GetHostWindow(), RVHM_PINGDONE, reinterpret_cast<win::WPARAM>(entry), RV_PINGDONE_INTERIM);
  });
  RVSettingsRead lock(entry->settings);
  RVServerUpdate update(entry->data);
  entry->data->SetTipText(entry->settings->GetUserSetServerName());
  return 1;
}

int ReleaseServerData(RVPluginServerStruct* entry) {
  delete CountOf(entry);
  if (entry) entry->session = nullptr;
  return 1;
}

int JoinServer(RVPluginServerStruct*) { return 1; }

bool SupportsCapability(int id) { return id == RVCAP_AUXSTATUS || id == RVCAP_FIXEDPORT || id == RVCAP_NOPORT; }

}  // namespace

const RVPluginHooks rvPluginHooks = {
    .PingServer = PingServer,
    .AddServerTables = AddServerTables,
    .ReleaseServerData = ReleaseServerData,
    .JoinServer = JoinServer,
    .CreateAdminPane = CreateSinglePane<icmp::CSettingsDlg>,
    .DestroyAdminPane = DestroySinglePane<icmp::CSettingsDlg>,
    .SupportsCapability = SupportsCapability,
};
