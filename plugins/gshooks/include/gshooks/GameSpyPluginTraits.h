// What one GameSpy plug-in is: its per-server record and query class, its
// tables, its join parameters and how it joins. Each plug-in defines
// gameSpyPluginTraits once in its hooks file; the hooks of GameSpyHooks.cpp,
// shared by all of them, read it.
#pragma once

#include "gamespy/ServerQuery.h"
#include "gamespy1/Network.h"

#include <new>
#include <span>
#include <string>

class IRVServerSettings;
struct RVPluginServerStruct;

namespace gshooks {

// What the entry's session holds.
enum class Record {
  // The query object itself.
  Query,
  // A WebAdminServerData owning the query object, with the server's
  // web-administration login read from its settings key.
  WebAdmin,
  // A ServerNetworkData owning the query object.
  ServerNetworkData,
};

// How the game client's command line is made.
enum class JoinBuilder {
  // Prefix, parameters, options, the user's text and the connect target.
  Template,
  // address:port, then "/" and the "?"-joined URL options.
  Url,
  // The plug-in's own joinServer hook does all of the join.
  Own,
};

// Where the join takes the game port from.
enum class JoinPort {
  // The "hostport" rule of the last reply; no rule, no join.
  HostPort,
  // The port in the server's settings.
  Configured,
};

// makeQuery of a plug-in whose query class is Query (GameSpy-1 or GameSpy-2),
// reading GameSpy-1 player values in the given way (another way than the
// usual one needs a constructor that takes it).
template <class Query, gamespy1::PlayerValueMode mode = gamespy1::PlayerValueMode::ToNextBackslash>
gamespy::ServerQuery* MakeQuery() {
  if constexpr (mode == gamespy1::PlayerValueMode::ToNextBackslash)
    return new (std::nothrow) Query;
  else
    return new (std::nothrow) Query(mode);
}

struct Column {
  const wchar_t* title;
  int width;
};

// One of the built-in join parameters (1 player name, 2 password, 3 config
// file) that the plug-in declares.
struct JoinParameter {
  int id;
  bool required = false;
};

inline constexpr JoinParameter kNameAndPassword[] = {{1}, {2}};
inline constexpr JoinParameter kNameRequiredAndPassword[] = {{1, true}, {2}};
inline constexpr JoinParameter kNameOnly[] = {{1}};
inline constexpr JoinParameter kPasswordOnly[] = {{2}};

// The fixed texts of the template builder; all empty by default but the
// separator and the connect switch.
struct JoinTexts {
  const wchar_t* prefix = L"";
  const wchar_t* name = L"";
  const wchar_t* password = L"";
  const wchar_t* exec = L"";
  const wchar_t* separator = L":";
  const wchar_t* connect = L"+connect ";
};

// The Battlefield games' (1942, Vietnam).
inline constexpr JoinTexts kBattlefieldJoinTexts = {.prefix = L"+restart 1 +isInternet 1",
                                                    .name = L"+playerName ",
                                                    .password = L"+password ",
                                                    .connect = L"+joinServer "};

struct PluginTraits {
  Record record = Record::Query;
  // A new query object of the plug-in's class (null when out of memory).
  gamespy::ServerQuery* (*makeQuery)() = nullptr;
  // "UsersTable" ("Players"); none when empty.
  std::span<const Column> players{};
  // "TeamTable"; none when empty. Made between the players and the rules,
  // or after the rules.
  std::span<const Column> teams{};
  const wchar_t* teamCaption = L"Team";
  bool teamsAfterRules = false;
  std::span<const JoinParameter> joinParameters{};
  // More declarations (options from 501, descriptions), under the same
  // write lock as joinParameters.
  void (*declareMore)(IRVServerSettings* settings) = nullptr;
  // RVCAP_BUDDIES.
  bool buddies = true;

  JoinBuilder builder = JoinBuilder::Template;
  JoinPort port = JoinPort::HostPort;
  JoinTexts texts{};
  // Template: a prefix taken from the server's rules instead of texts.prefix.
  // False refuses the join (the hook has told the user why, with no lock held).
  bool (*joinPrefix)(RVPluginServerStruct* entry, std::wstring& prefix) = nullptr;
  // Template: the plug-in's options text (settings read-locked).
  void (*joinOptions)(IRVServerSettings* settings, std::wstring& options) = nullptr;
  // Url: what comes between address:port and the first "?".
  const wchar_t* urlSeparator = L"/";
  // Own: the whole join (RVPM_JOIN).
  int (*joinServer)(RVPluginServerStruct* entry) = nullptr;

  // The plug-in's pane (RVPM_SETUP and teardown), attached to each new
  // server of a WebAdmin record; none when null.
  int (*createAdminPane)() = nullptr;
  int (*destroyAdminPane)() = nullptr;
};

}  // namespace gshooks

extern const gshooks::PluginTraits gameSpyPluginTraits;
