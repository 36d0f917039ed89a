// The Soldier of Fortune form of the Quake 2 dialect: its replies carry the
// players as keys beginning "user" (or "./user") inside the rules; the first
// of them ends the rules and what follows its value is read as player lines.
// Every other key, "n" included, is a rule.
#pragma once

#include "quake/Q2Network.h"

namespace quake {

class SoldierNetwork : public Q2Network {
 public:
  using Q2Network::Q2Network;

 protected:
  RulesEnd ParseRules(TextCursor& cursor) override;
};

}  // namespace quake
