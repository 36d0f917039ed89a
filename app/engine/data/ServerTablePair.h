// One table of a server's live data: the working table the plug-in fills
// and the display table readers see.
#pragma once

#include "RVServices/RVTable.h"

#include <string>

struct ServerTablePair {
  explicit ServerTablePair(const std::wstring& id) : working(id), display(id) {}
  RVTable working;
  RVTable display;
};
