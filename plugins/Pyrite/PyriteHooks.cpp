// Pyrite (Tribes 2): its engine, Players columns and join texts; the rest is
// shared with the Half-Life family (plugins/hlhooks).
#include "HalfLifeHooks.h"

#include "RVFramework/JoinTemplate.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "tribes/Tribes2NetworkDlg.h"

namespace {

constexpr hlhooks::Column kPlayers[] = {{L"Name", 150}, {L"Team", 100}, {L"Score", 40}, {L"Type", 60}};

// On the configured port: "-connect IP:" address ":" port.
class PyriteJoin final : public JoinTemplate {
 public:
  std::wstring GetNamePrefix() const override { return L"-name "; }
  std::wstring GetPasswordPrefix() const override { return L"-password "; }
  std::wstring GetExecPrefix() const override { return L"-exec "; }
  std::wstring GetConnectPrefix() const override { return L"-connect IP:"; }
};

int AddServerTables(RVPluginServerStruct* entry) {
  return hlhooks::AddEngineServer(entry, std::make_unique<tribes::Tribes2NetworkDlg>(entry->data), kPlayers);
}

int JoinServer(RVPluginServerStruct* entry) { return entry ? ::JoinServer(entry, PyriteJoin()) : 1; }

}  // namespace

const RVPluginHooks rvPluginHooks = {.PingServer = hlhooks::PingServer,
                                     .AddServerTables = AddServerTables,
                                     .ReleaseServerData = hlhooks::ReleaseServerData,
                                     .JoinServer = JoinServer,
                                     .SupportsCapability = hlhooks::SupportsCapability};
