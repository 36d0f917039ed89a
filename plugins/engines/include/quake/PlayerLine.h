// The player lines of the status replies, read without touching the live
// data: bytes in, the line's fields and how far the line could be read out.
#pragma once

#include "quake/TextCursor.h"

#include <string_view>

namespace quake {

// How far a player line could be read.
enum class LineStatus {
  // The numbers that must open the line are missing.
  Malformed,
  // The numbers were read, a later field was not (no quoted name, no
  // closing quote, no colours): the row keeps what was read.
  Partial,
  Complete,
};

// The Quake 3 and Quake 2 form: score, ping, sometimes a third number, then
// the name in double quotes.
struct PlayerLine {
  LineStatus status = LineStatus::Malformed;
  int score = 0;
  int ping = 0;
  // The third number, when numberCount is 3.
  int extra = 0;
  int numberCount = 0;
  std::string_view name;
};

// The Quake 1 internet-play form: user id, frags, time in seconds, ping, the
// name and the skin in double quotes, the top and bottom colours.
struct QWPlayerLine {
  LineStatus status = LineStatus::Malformed;
  int userId = 0;
  int frags = 0;
  int time = 0;
  int ping = 0;
  std::string_view name;
  std::string_view skin;
  bool haveName = false;
  bool haveSkin = false;
  int topColor = 0;
  int bottomColor = 0;
};

// Both read from the cursor and leave it past what they read (past the
// closing quote of the name, or of the skin, or past the colours).
PlayerLine ReadPlayerLine(TextCursor& cursor);
QWPlayerLine ReadQWPlayerLine(TextCursor& cursor);

}  // namespace quake
