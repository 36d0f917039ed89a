// Olivine (Raven Shield): its engine, Players columns and join texts; the
// rest is shared with the Half-Life family (plugins/hlhooks).
#include "HalfLifeHooks.h"

#include "RVFramework/JoinTemplate.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "raven/RavenShieldNetworkDlg.h"

namespace {

constexpr hlhooks::Column kPlayers[] = {{L"Name", 150}, {L"Score", 60}, {L"Time", 60}, {L"Ping", 60}};

// On the configured port: "mod=Olivine", the password as the game wants it
// on its command line, "-ip=" address ":" port.
class OlivineJoin final : public JoinTemplate {
 public:
  bool GetJoinPrefix(RVPluginServerStruct*, std::wstring& prefix) const override {
    prefix = L"mod=Olivine";
    return true;
  }
  std::wstring GetNamePrefix() const override { return L""; }
  std::wstring GetPasswordPrefix() const override { return L"-pwd="; }
  std::wstring GetExecPrefix() const override { return L""; }
  std::wstring GetConnectPrefix() const override { return L"-ip="; }
};

int AddServerTables(RVPluginServerStruct* entry) {
  return hlhooks::AddEngineServer(entry, std::make_unique<raven::RavenShieldNetworkDlg>(entry->data), kPlayers);
}

int JoinServer(RVPluginServerStruct* entry) { return entry ? ::JoinServer(entry, OlivineJoin()) : 1; }

}  // namespace

const RVPluginHooks rvPluginHooks = {.PingServer = hlhooks::PingServer,
                                     .AddServerTables = AddServerTables,
                                     .ReleaseServerData = hlhooks::ReleaseServerData,
                                     .JoinServer = JoinServer,
                                     .SupportsCapability = hlhooks::SupportsCapability};
