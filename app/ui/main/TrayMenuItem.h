// The record of one dynamic item of the tray menu (Join, or a player of the
// server's players table). It holds a copy of the server's handle, never a
// pointer into the engine, so a server deleted while the menu is open is
// simply not found when the item is chosen.
#pragma once

#include "RVServices/RVHandle.h"

struct TrayMenuItem {
  enum Kind { kPlayer = 1, kJoin = 2 };

  int id = 0;
  RVHandle server;
  int index = -1;  // the server's index in the server manager, a hint
  int kind = kPlayer;
};
