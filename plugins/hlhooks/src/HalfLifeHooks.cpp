#include "HalfLifeHooks.h"

#include "HalfLifeJoin.h"
#include "RVFramework/JoinParameters.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVCapability.h"
#include "halflife/CSourceNetworkDlg.h"
#include "win/window.h"

#include <memory>
#include <string>

namespace hlhooks {
namespace {

using halflife::CNetworkDlg;

struct Column {
  const wchar_t* title;
  int width;
};

template <std::size_t N>
void DefineTable(IRVServerData* data, const wchar_t* id, const wchar_t* name, const Column (&columns)[N]) {
  data->CreateTable(id);
  data->SetTableName(id, name);
  data->SetNumCols(id, static_cast<int>(N));
  for (int col = 0; col < static_cast<int>(N); ++col) {
    data->SetColHeaderTitle(id, col, columns[col].title);
    data->SetColDefaultWidth(id, col, columns[col].width);
  }
}

constexpr Column kUsersColumns[] = {{L"Name", 150}, {L"Score", 40}, {L"Time", 60}};
constexpr Column kPropertiesColumns[] = {{L"Name", 140}, {L"Value", 140}};

constexpr admin::PlayerCommandSpec kCommands[] = {{L"Kick", L"kick \"%1%\""}, {L"Ban", L"banid \"%1%\""}};

// Holds one reference on each of the entry's interfaces for the length of a
// ping, settings first, released in the same order.
class References {
 public:
  explicit References(RVPluginServerStruct* entry) : m_entry(entry) {
    m_entry->settings->AddRef();
    m_entry->data->AddRef();
  }
  ~References() {
    m_entry->settings->Release();
    m_entry->data->Release();
  }
  References(const References&) = delete;
  References& operator=(const References&) = delete;

 private:
  RVPluginServerStruct* m_entry;
};

}  // namespace

int PingServer(RVPluginServerStruct* entry) {
  auto* engine = static_cast<CNetworkDlg*>(entry->session);
  References hold(entry);
  if (!engine) {
    // Its window could not be made when the server was added: no query can
    // run, and the server must not look up.
    RVServerUpdate update(entry->data);
    entry->data->SetStateDown();
    return 1;
  }
  std::wstring address;
  int port = 0;
  {
    RVSettingsRead read(entry->settings);
    address = entry->settings->GetServerAddress();
    port = entry->settings->GetServerPort();
    engine->SetTimeout(entry->settings->GetTimeout());
    engine->SetSecondTimeout(entry->settings->GetTimeout());
  }
  engine->SetAddress(address.c_str());
  engine->SetPort(port);
  RVServerUpdate update(entry->data);
  engine->Query();
  return 1;
}

int AddServerTables(RVPluginServerStruct* entry, Engine kind, int steamAppId) {
  std::unique_ptr<CNetworkDlg> engine;
  if (kind == Engine::Source)
    engine = std::make_unique<halflife::CSourceNetworkDlg>(entry->data);
  else
    engine = std::make_unique<CNetworkDlg>(entry->data);
  if (engine->Create()) entry->session = engine.release();
  {
    RVSettingsWrite write(entry->settings);
    DeclareJoinParameter(entry->settings, JOIN_PARAM_PASSWORD, false);
    entry->settings->AddJoinParamWithDefault(kConsoleOption, L"Console", L"Whether or not to display the console.",
                                             L"TRUE", false, JOIN_PARAM_TYPE_BOOLEAN);
    if (steamAppId != 0)
      entry->settings->SetJoinParamDescription(JOIN_PARAM_ID_APPLICATION,
                                               L"Choose steam.exe for your join applcation.");
  }
  RVServerUpdate update(entry->data);
  if (pluginPane && win::IsWindow(pluginPane->GetWindow())) entry->data->AddPluginPane(pluginPane);
  DefineTable(entry->data, CNetworkDlg::kUsersTable, L"Players", kUsersColumns);
  entry->data->SetUsersTableId(CNetworkDlg::kUsersTable);
  DefineTable(entry->data, CNetworkDlg::kPropertiesTable, L"Rules", kPropertiesColumns);
  return 1;
}

int ReleaseServerData(RVPluginServerStruct* entry) {
  if (!entry || !entry->session) return 1;
  delete static_cast<CNetworkDlg*>(entry->session);
  entry->session = nullptr;
  return 1;
}

int JoinServer(RVPluginServerStruct* entry, Engine kind, int steamAppId) {
  const HalfLifeJoin join(kind == Engine::Source ? halflife::CSourceNetworkDlg::kGameDirRow : CNetworkDlg::kGameDirRow,
                          steamAppId);
  return ::JoinServer(entry, join);
}

bool SupportsCapability(int id) { return id == RVCAP_AUXSTATUS || id == RVCAP_BUDDIES || id == RVCAP_JOIN; }

IRCONData* SessionOf(RVPluginServerStruct*) { return nullptr; }

int CreateAdminPane() { return admin::CreateAdminPane(SessionOf, kCommands); }

}  // namespace hlhooks
