// Beryl's hooks over the shared GameSpy steps: the entry's session is a
// CustomData (console and GameSpy-1 query), made by AddServerTables and
// deleted by ReleaseServerData; it is null when it could not be made, and
// every hook checks that.
#pragma once

#include "gshooks/MedalOfHonorTraits.h"

#include <string>

class IAdminResponse;
class IRCONData;
struct RVPluginServerStruct;

namespace beryl {

// Two columns titled "Ping", as the game's own tool shows them.
inline constexpr gshooks::Column kPlayers[] = {{L"Name", 110}, {L"Score", 50}, {L"Ping", 50}, {L"Ping", 40}};
inline constexpr gshooks::PluginTraits kTraits = gshooks::MedalOfHonorTraits(kPlayers);

// Makes the session with the pane's window, then declares the join
// parameters, attaches the pane when its window exists and defines the
// tables as the traits say. Gives 1.
int AddServerTables(RVPluginServerStruct* entry, const gshooks::PluginTraits& traits);
// One status query on the ping worker; without a session the server is
// shown down. Gives 1.
int PingServer(RVPluginServerStruct* entry);
// Deletes the session and nulls it; a null entry gives 1 too.
int ReleaseServerData(RVPluginServerStruct* entry);
// One console command through the session (GUI thread): its answer (1, 0,
// -4), or -7 when the server has no session.
int SendConsoleCommand(RVPluginServerStruct* entry, const std::wstring& command, IAdminResponse* receiver);
// The server's remote-console session, or null.
IRCONData* SessionOf(RVPluginServerStruct* entry);
// RVPM_SETUP: the Admin pane, without players-list commands.
int CreateAdminPane();

}  // namespace beryl
