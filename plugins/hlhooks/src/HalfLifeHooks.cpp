/*
 * Hooks that a Half-Life family plug-in gives the host, built around the session stored in each
 * entry. Adding a server makes its session (a Source or Half-Life connection with a console, or an
 * engine-only one), declares its join parameters and defines its Players and Rules tables. Each
 * ping takes the address, port and time-outs from the settings, gives them to the session's query
 * engine and runs one query. Unmonitoring closes a kept socket, and release deletes the session.
 * Console commands and the admin pane reach the remote console through the same session, which may
 * be null.
 */
#include "HalfLifeHooks.h"

#include "HalfLifeJoin.h"
#include "HalfLifeSession.h"
#include "RVFramework/JoinParameters.h"
#include "RVFramework/RVBrackets.h"
#include "RVFramework/RVPluginModule.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "RVHostApi/RVCapability.h"
#include "RVServices/RVError.h"
#include "RVServices/RVResult.h"
#include "halflife/CSourceNetworkDlg.h"
#include "win/window.h"

#include <memory>
#include <new>
#include <string>

namespace hlhooks {
namespace {

using halflife::CNetworkDlg;

// DefineTable numbers columns by their position here, so Name is column 0, Score 1 and Time 2,
// each with its default width.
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
  // Copying is deleted so that no second object could release the same references again.
  References(const References&) = delete;
  References& operator=(const References&) = delete;

 private:
  RVPluginServerStruct* m_entry;
};

// entry->session must hold a ServerSession pointer, not the address of another base: CustomData
// has two bases, so its ServerSession part may sit at a different address from the object itself.
ServerSession* ServerSessionOf(RVPluginServerStruct* entry) { return static_cast<ServerSession*>(entry->session); }

// Returns null after reporting when allocation fails, and AddServerTables goes on without a
// session. The pane window is null when no plug-in pane exists.
ServerSession* MakeSession(RVPluginServerStruct* entry, Engine kind) noexcept {
  win::HWND paneWindow = pluginPane ? pluginPane->GetWindow() : nullptr;
  try {
    if (kind == Engine::Source)
      return new SourceSession(GetHostWindow(), paneWindow, entry,
                               std::make_unique<halflife::CSourceNetworkDlg>(entry->data));
    return new HalfLifeSession(GetHostWindow(), paneWindow, entry, std::make_unique<CNetworkDlg>(entry->data));
  } catch (const std::bad_alloc&) {
    RVError::GetInstance()->SetError(L"Memory Error",
                                     L"You are running out of memory. Ravensight may not be able to continue");
    return nullptr;
  }
}

}  // namespace

// Creates the table, names it, sets the column count, then gives each column its title and width
// by index. For example, kUsersColumns gives three columns, and column 1 is "Score", 40 wide.
void DefineTable(IRVServerData* data, const wchar_t* id, const wchar_t* name, std::span<const Column> columns) {
  data->CreateTable(id);
  data->SetTableName(id, name);
  const int count = static_cast<int>(columns.size());
  data->SetNumCols(id, count);
  for (int col = 0; col < count; ++col) {
    data->SetColHeaderTitle(id, col, columns[col].title);
    data->SetColDefaultWidth(id, col, columns[col].width);
  }
}

// Always returns 1, even when the server is only marked down. The references taken by hold last
// until the query has finished.
int PingServer(RVPluginServerStruct* entry) {
  ServerSession* session = ServerSessionOf(entry);
  References hold(entry);
  if (!session) {
    // The session could not be made when the server was added: no query
    // can run, and the server must not look up.
    RVServerUpdate update(entry->data);
    entry->data->SetStateDown();
    return 1;
  }
  CNetworkDlg* engine = &session->Query();
  std::wstring address;
  int port = 0;
  {
    // The address is copied into a local string while the read bracket is held, so the pointer
    // given to SetAddress stays valid after the bracket ends. The one time-out setting is used for
    // both of the engine's time-outs.
    RVSettingsRead read(entry->settings);
    address = entry->settings->GetServerAddress();
    port = entry->settings->GetServerPort();
    engine->SetTimeout(entry->settings->GetTimeout());
    engine->SetSecondTimeout(entry->settings->GetTimeout());
  }
  engine->SetAddress(address.c_str());
  engine->SetPort(port);
  // A monitored server's next query comes soon: its socket may stay.
  engine->SetKeepSocket(entry->settings->IsMonitoring());
  RVServerUpdate update(entry->data);
  engine->Query();
  return 1;
}

// This pairs with SetKeepSocket in PingServer: once monitoring stops, a socket kept for the next
// query is closed.
int ServerUnmonitored(RVPluginServerStruct* entry) {
  if (ServerSession* session = ServerSessionOf(entry)) session->Query().CloseKeptSocket();
  return 1;
}

// Still returns 1 when MakeSession gave null, and the tables are defined all the same. The console
// option defaults to TRUE and is read back by HalfLifeJoin::AppendJoinOptions. The application
// description is set only for a nonzero Steam app id.
int AddServerTables(RVPluginServerStruct* entry, Engine kind, int steamAppId) {
  entry->session = MakeSession(entry, kind);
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
  // The pane is added only when it exists and its window is still live.
  if (pluginPane && win::IsWindow(pluginPane->GetWindow())) entry->data->AddPluginPane(pluginPane);
  DefineTable(entry->data, CNetworkDlg::kUsersTable, L"Players", kUsersColumns);
  entry->data->SetUsersTableId(CNetworkDlg::kUsersTable);
  DefineTable(entry->data, CNetworkDlg::kPropertiesTable, L"Rules", kPropertiesColumns);
  return 1;
}

// A null engine, or one whose Create fails, leaves the session unset. The password parameter is
// declared only on request, and the players' columns come from the caller.
int AddEngineServer(RVPluginServerStruct* entry, std::unique_ptr<CNetworkDlg> engine,
                    std::span<const Column> players, bool declarePassword) {
  // The engine needs Winsock; without it the session stays null and
  // every hook treats the server as one whose session could not be made.
  if (engine && engine->Create()) {
    try {
      entry->session = static_cast<ServerSession*>(new EngineSession(std::move(engine)));
    } catch (const std::bad_alloc&) {
      RVError::GetInstance()->SetError(L"Memory Error",
                                       L"You are running out of memory. Ravensight may not be able to continue");
    }
  }
  if (declarePassword) {
    RVSettingsWrite write(entry->settings);
    DeclareJoinParameter(entry->settings, JOIN_PARAM_PASSWORD, false);
  }
  RVServerUpdate update(entry->data);
  DefineTable(entry->data, CNetworkDlg::kUsersTable, L"Players", players);
  entry->data->SetUsersTableId(CNetworkDlg::kUsersTable);
  DefineTable(entry->data, CNetworkDlg::kPropertiesTable, L"Rules", kPropertiesColumns);
  return 1;
}

// Deletes through ServerSession's virtual destructor, so the derived session and the engine it
// owns both go. The field is then reset to null, so a second call does nothing.
int ReleaseServerData(RVPluginServerStruct* entry) {
  if (!entry || !entry->session) return 1;
  delete ServerSessionOf(entry);
  entry->session = nullptr;
  return 1;
}

// Returns RV_NOT_INITIALIZED when there is no entry or session, or when the session has no
// console, as with EngineSession.
int SendConsoleCommand(RVPluginServerStruct* entry, const std::wstring& command, IAdminResponse* receiver) {
  ServerSession* session = entry ? ServerSessionOf(entry) : nullptr;
  IRCONData* console = session ? session->Console() : nullptr;
  if (!console) return RV_NOT_INITIALIZED;
  return console->SendCommandWithResponse(command, receiver);
}

int JoinServer(RVPluginServerStruct* entry, Engine kind, int steamAppId) {
  // Each connection kind has its own rule row for the game folder. The call below goes to the
  // global JoinServer, not to this function.
  const HalfLifeJoin join(kind == Engine::Source ? halflife::CSourceNetworkDlg::kGameDirRow : CNetworkDlg::kGameDirRow,
                          steamAppId);
  return ::JoinServer(entry, join);
}

bool SupportsCapability(int id) { return id == RVCAP_AUXSTATUS || id == RVCAP_BUDDIES || id == RVCAP_JOIN; }

IRCONData* SessionOf(RVPluginServerStruct* entry) {
  ServerSession* session = entry ? ServerSessionOf(entry) : nullptr;
  return session ? session->Console() : nullptr;
}

// SessionOf is given as the lookup, so the admin pane sees null for any server without a console.
int CreateAdminPane() { return admin::CreateAdminPane(SessionOf, kCommands); }

}  // namespace hlhooks
