#include "quake/PlayerLine.h"

namespace quake {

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
  // One blank separates the fields; a line that ends here has no more.
  cursor.Skip(1);
  if (!cursor.ReadQuoted(line.skin)) return line;
  line.haveSkin = true;
  cursor.Skip(1);
  TextCursor colours = cursor;
  if (!colours.ReadInt(line.topColor) || !colours.ReadInt(line.bottomColor)) return line;
  cursor = colours;
  line.status = LineStatus::Complete;
  return line;
}

}  // namespace quake
