// The stored order of the server list ("ServerOrder" of the settings root):
// the servers' handle texts joined by commas.
#pragma once

#include "RVServices/RVHandle.h"

#include <string>
#include <vector>

namespace ServerOrder {

// The handles in their stored order, each piece read as RVHandle reads a
// text (a piece that is no handle gives one that matches no server).
std::vector<RVHandle> Parse(const std::wstring& order);

}  // namespace ServerOrder
