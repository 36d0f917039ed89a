#include "quake/SoldierNetwork.h"

#include "quake/RulePair.h"

namespace quake {

namespace {

bool IsUserKey(std::string_view key) { return key.starts_with("user") || key.starts_with("./user"); }

}  // namespace

Network::RulesEnd SoldierNetwork::ParseRules(TextCursor& cursor) {
  RulePair pair;
  while (ReadRulePair(cursor, pair)) {
    if (IsUserKey(pair.key)) {
      // Nothing worth reading within two characters of the end; else the
      // players step over the character that ended this value.
      return cursor.Pos() + 2 >= cursor.Size() ? RulesEnd::Stop : RulesEnd::Players;
    }
    if (HandleServerKey(pair.key, pair.value) != 1) return RulesEnd::Stop;
    if (pair.endsRules) return RulesEnd::Players;
  }
  return RulesEnd::Stop;
}

}  // namespace quake
