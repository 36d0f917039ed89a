/*
 * Adds one player line as a score row, filling a fourth cell when it holds three numbers, then
 * sets the name.
 */
#include "quake/IlmeniteNetwork.h"

#include "quake/PlayerLine.h"

namespace quake {

int IlmeniteNetwork::HandlePlayerLine(TextCursor& cursor) {
  const PlayerLine line = ReadPlayerLine(cursor);
  const int row = AddScoreRow(line);
  if (row < 0) return 0;
  if (line.numberCount == 3) SetCell(UsersTableId(), 3, row, line.extra);
  return SetPlayerName(row, line);
}

}  // namespace quake
