// What one Quake-engine plug-in is: the dialect of its status query, the
// columns of its Players table and the join parameters it declares. Each
// plug-in defines quakePluginTraits once in its hooks file; the hooks of
// QuakeHooks.cpp, shared by all of them, read it.
#pragma once

#include "admin/AdminPaneHooks.h"

#include <span>

namespace quake {

enum class Dialect { Quake3, Quake2, QuakeWorld, Soldier, Ilmenite };

struct PlayersColumn {
  const wchar_t* title;
  int width;
};

// Name, Score, Ping: the Players table of most of these games.
inline constexpr PlayersColumn kScorePingColumns[] = {{L"Name", 150}, {L"Score", 50}, {L"Ping", 50}};

// The players-list command of most of these games.
inline constexpr admin::PlayerCommandSpec kKickByName[] = {{L"Kick", L"kick \"%1%\""}};

// How the game client is told what to join.
enum class JoinForm {
  // The template: parameters, the user's text, "+connect address:port".
  Template,
  // The same, after "+set game" and the server's game folder (gameRule),
  // unless that folder is the base game.
  GameFolder,
  // "+connect address:port" and the user's text only.
  ConnectOnly,
};

struct PluginTraits {
  Dialect dialect;
  std::span<const PlayersColumn> players;
  // Only the "Config File" join parameter (QuakeWorld clients take no name
  // or password on the command line).
  bool configFileOnly = false;
  JoinForm join = JoinForm::Template;
  // GameFolder: the rule that names the game folder, and the folder that
  // needs no switch (null: every folder gets one).
  const wchar_t* gameRule = nullptr;
  const wchar_t* baseGame = nullptr;
  // The players list's context-menu commands, over the Players columns.
  std::span<const admin::PlayerCommandSpec> commands = kKickByName;
};

}  // namespace quake

extern const quake::PluginTraits quakePluginTraits;
