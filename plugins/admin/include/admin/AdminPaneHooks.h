// The hooks of a plug-in with an Admin pane, for its RVPluginHooks table:
//
//   constexpr admin::PlayerCommandSpec kCommands[] = {{L"Kick", L"kick \"%1%\""}};
//   int CreateAdminPane() { return admin::CreateAdminPane(SessionOf, kCommands); }
//   ... .CreateAdminPane = CreateAdminPane, .DestroyAdminPane = admin::DestroyAdminPane,
//       .FillServerMenu = admin::FillServerMenu ...
//
// The plug-in's AddServerTables hook gives each server's session the pane's
// window (pluginPane->GetWindow()) and attaches the pane to the server.
#pragma once

#include "admin/AdminServer.h"

#include "RVServices/IRVPluginMenu.h"

#include <span>

struct RVPluginServerStruct;

namespace admin {

// A players-list command: its menu text and its console-command template
// over the clicked row ("%1%" the first column).
struct PlayerCommandSpec {
  const wchar_t* text;
  const wchar_t* commandTemplate;
};

// RVPM_SETUP: makes the pane (pluginPane) unless there is one, and
// registers the commands unless they are registered (none when there are
// none). 1, or -3 out of memory.
int CreateAdminPane(SessionOf sessionOf, std::span<const PlayerCommandSpec> commands);
// Teardown: the pane, its window, the commands and their dialog. 1.
int DestroyAdminPane();
// The players list's context menu: the registered commands.
int FillServerMenu(RVPluginServerStruct* entry, IRVPluginMenu* menu);

}  // namespace admin
