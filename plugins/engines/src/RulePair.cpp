/*
 * Reads one backslash-separated key and value, skipping one leading backslash. The value ends at
 * the next backslash, else at a line end (endsRules), else at the text's end; the cursor stops on
 * that ending character.
 */
#include "quake/RulePair.h"

namespace quake {

bool ReadRulePair(TextCursor& cursor, RulePair& pair) {
  constexpr auto npos = std::string_view::npos;
  if (cursor.Peek() == '\\') cursor.Skip();
  const std::size_t keyStart = cursor.Pos();
  const std::size_t keyEnd = cursor.Find('\\', keyStart);
  if (keyEnd == npos) return false;
  pair.endsRules = false;
  std::size_t valueEnd = cursor.Find('\\', keyEnd + 1);
  if (valueEnd == npos) {
    valueEnd = cursor.Find('\n', keyEnd + 1);
    pair.endsRules = valueEnd != npos;
    if (!pair.endsRules) valueEnd = cursor.Size();
  }
  pair.key = cursor.Slice(keyStart, keyEnd);
  pair.value = cursor.Slice(keyEnd + 1, valueEnd);
  cursor.SetPos(valueEnd);
  return true;
}

}  // namespace quake
