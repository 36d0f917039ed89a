// The hooks of the plug-ins that query with the Half-Life family engine
// (halflife::CNetworkDlg or CSourceNetworkDlg). Tribes, whose engine is
// built on the same loop, shares the ping, the release and the
// capabilities. A plug-in's hooks file
// names its engine and, for a game started through Steam, its Steam app:
//
//   const RVPluginHooks rvPluginHooks = hlhooks::HooksOf<hlhooks::Engine::Source, 240>();
//
// Each has the Admin pane, and "Kick" and "Ban" on the players list.
//
// The session of a server is a ServerSession (HalfLifeSession.h): its remote
// console and its engine, made when the server is added, deleted when it is
// removed; null when it could not be made, which every hook checks.
#pragma once

#include "RVFramework/JoinTemplate.h"
#include "RVFramework/RVPluginHooks.h"
#include "RVFramework/RVPluginServerStruct.h"
#include "admin/AdminPaneHooks.h"

#include <memory>
#include <span>
#include <string>

class IAdminResponse;
class IRCONData;
class IRVServerData;
struct RVPluginServerStruct;

namespace halflife {
class CNetworkDlg;
}

namespace hlhooks {

enum class Engine { HalfLife, Source };

// The plug-ins' own join option: "Console", a boolean, "TRUE" by default.
constexpr int kConsoleOption = 501;

struct Column {
  const wchar_t* title;
  int width;
};

// A table with its caption and columns (title and default width).
void DefineTable(IRVServerData* data, const wchar_t* id, const wchar_t* name, std::span<const Column> columns);

// The add-server hook of a plug-in with an engine of its own on the
// Half-Life loop (Tribes, Tribes 2, Raven Shield, Quake): gives the engine
// its window and the entry, declares the password (2) unless told not to and
// makes "UsersTable" (Players, these columns) and "PropertiesTable" (Rules:
// Name, Value). Gives 1.
int AddEngineServer(RVPluginServerStruct* entry, std::unique_ptr<halflife::CNetworkDlg> engine,
                    std::span<const Column> players, bool declarePassword = true);

// One query on the ping worker, with the address, port and time-out of the
// server's settings. A server whose engine could not be made is shown down.
int PingServer(RVPluginServerStruct* entry);
// On the ping worker once the server is no longer monitored: the engine's
// kept socket is closed. Gives 1.
int ServerUnmonitored(RVPluginServerStruct* entry);
// Makes the server's session (console and engine), attaches the plug-in's
// pane when its window exists, declares the join parameters (2 "Password",
// 501 "Console"; with a Steam app, the join application's description asks
// for Steam) and makes the tables "UsersTable" (Players: Name, Score, Time)
// and "PropertiesTable" (Rules: Name, Value).
int AddServerTables(RVPluginServerStruct* entry, Engine engine, int steamAppId);
// Deletes the session (and with it the engine and the windows); a null
// entry is fine.
int ReleaseServerData(RVPluginServerStruct* entry);
// One console command through the session (GUI thread): its answer (1, 0,
// -4), or -7 when the server has no session.
int SendConsoleCommand(RVPluginServerStruct* entry, const std::wstring& command, IAdminResponse* receiver);
// Starts the game client: 1 when it was started, 0 when not (the user is
// told why). The game folder comes from the rule the engine writes.
int JoinServer(RVPluginServerStruct* entry, Engine engine, int steamAppId);
// Yes to the map as aux status, buddies and join.
bool SupportsCapability(int id);
// The server's remote-console session, or null when it has none.
IRCONData* SessionOf(RVPluginServerStruct* entry);
// The Admin pane and the players-list commands "Kick" and "Ban".
int CreateAdminPane();

template <Engine kEngine, int kSteamAppId>
int AddServerTablesOf(RVPluginServerStruct* entry) {
  return AddServerTables(entry, kEngine, kSteamAppId);
}

template <Engine kEngine, int kSteamAppId>
int JoinServerOf(RVPluginServerStruct* entry) {
  return JoinServer(entry, kEngine, kSteamAppId);
}

// kSteamAppId 0: the game is started directly, not through Steam.
template <Engine kEngine, int kSteamAppId = 0>
constexpr RVPluginHooks HooksOf() {
  return {.PingServer = PingServer,
          .ServerUnmonitored = ServerUnmonitored,
          .AddServerTables = AddServerTablesOf<kEngine, kSteamAppId>,
          .ReleaseServerData = ReleaseServerData,
          .JoinServer = JoinServerOf<kEngine, kSteamAppId>,
          .FillServerMenu = admin::FillServerMenu,
          .CreateAdminPane = CreateAdminPane,
          .DestroyAdminPane = admin::DestroyAdminPane,
          .SupportsCapability = SupportsCapability,
          .SendConsoleCommand = SendConsoleCommand};
}

// The hooks of a plug-in with an engine of its own on the Half-Life loop,
// from its traits:
//
//   struct Traits {
//     using Engine = tribes::TribesNetworkDlg;   // made with the live data
//     using Join = JoinTemplate;                 // the join's texts
//     static constexpr Column kPlayers[] = {...};
//     static constexpr bool kPassword = true;    // declares join parameter 2
//     static constexpr bool kJoinAnswersZero = false;
//   };
//   const RVPluginHooks rvPluginHooks = hlhooks::EngineHooksOf<Traits>();
template <class Traits>
constexpr RVPluginHooks EngineHooksOf() {
  return {.PingServer = PingServer,
          .ServerUnmonitored = ServerUnmonitored,
          .AddServerTables =
              [](RVPluginServerStruct* entry) {
                return AddEngineServer(entry, std::make_unique<typename Traits::Engine>(entry->data),
                                       Traits::kPlayers, Traits::kPassword);
              },
          .ReleaseServerData = ReleaseServerData,
          .JoinServer =
              [](RVPluginServerStruct* entry) {
                if (!entry) return 1;
                const int started = ::JoinServer(entry, typename Traits::Join());
                return Traits::kJoinAnswersZero ? 0 : started;
              },
          .SupportsCapability = SupportsCapability};
}

}  // namespace hlhooks
