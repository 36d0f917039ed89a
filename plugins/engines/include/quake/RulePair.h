// The rules part of a status reply: backslash-separated key and value pairs.
// A value runs to the next backslash anywhere in the reply; the last value
// (no backslash left) runs to the line end, where the player lines begin.
#pragma once

#include "quake/TextCursor.h"

#include <string_view>

namespace quake {

struct RulePair {
  std::string_view key;
  std::string_view value;
  // The value ended at a line end: player lines follow.
  bool endsRules = false;
};

// Reads the pair at the cursor (over one leading backslash) and leaves the
// cursor on the character that ended the value. False when no key is left
// (no backslash after it).
bool ReadRulePair(TextCursor& cursor, RulePair& pair);

}  // namespace quake
