// Battlefield Vietnam: the team section is key/value pairs, which reach
// HandleTeamKey; the plug-in shows no teams, so they are read and dropped.
#pragma once

#include "gamespy2/Network.h"

namespace gamespy2 {

class ScoleciteNetwork : public Network {
 public:
  int GetTeamSectionMode() override { return kTeamPairs; }
};

}  // namespace gamespy2
