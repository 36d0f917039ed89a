#include "quake/PlayerLine.h"

#include <algorithm>

namespace quake {

namespace {

// One character separates the quoted fields; a line end is no separator, the
// line ends there.
void SkipSeparator(TextCursor& cursor) {
  if (cursor.Peek() != '\n') cursor.Skip();
}

}  // namespace

PlayerLine ReadPlayerLine(TextCursor& cursor) {
  PlayerLine line;
  if (!cursor.ReadInt(line.score) || !cursor.ReadInt(line.ping)) return line;
  line.numberCount = 2;
  cursor.SkipSpace();
  // Some games put a team or other number before the name.
  if (cursor.ReadInt(line.extra)) {
    line.numberCount = 3;
    cursor.SkipSpace();
  }
  line.status = cursor.ReadQuoted(line.name) ? LineStatus::Complete : LineStatus::Partial;
  return line;
}

QWPlayerLine ReadQWPlayerLine(TextCursor& cursor) {
  QWPlayerLine line;
  if (!cursor.ReadInt(line.userId) || !cursor.ReadInt(line.frags) || !cursor.ReadInt(line.time) ||
      !cursor.ReadInt(line.ping))
    return line;
  line.status = LineStatus::Partial;
  cursor.SkipSpace();
  if (!cursor.ReadQuoted(line.name)) return line;
  line.haveName = true;
  SkipSeparator(cursor);
  if (!cursor.ReadQuoted(line.skin)) return line;
  line.haveSkin = true;
  SkipSeparator(cursor);
  // Both colours, and only from this line: the next line's numbers are no
  // colours.
  const std::size_t lineEnd = std::min(cursor.Find('\n', cursor.Pos()), cursor.Size());
  TextCursor colours(cursor.Slice(cursor.Pos(), lineEnd));
  if (!colours.ReadInt(line.topColor) || !colours.ReadInt(line.bottomColor)) return line;
  cursor.Skip(colours.Pos());
  line.status = LineStatus::Complete;
  return line;
}

}  // namespace quake
