// Walks the "\key\value\key\value" text of one reply datagram pair by pair,
// in a copy of its own: keys and values come out NUL-terminated.
//
// The walk stops at the end of the text, at a key without a value, and at a
// key whose empty value ends the text. An empty value inside the text is an
// empty string. With a look-ahead, the value of a "player_" key that ended at
// a backslash runs on over the following segments up to the first one that
// begins with the marker (and is at least minLength long): that segment is
// the next key. Player names may so hold backslashes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gamespy1 {

struct PlayerLookAhead {
  std::string_view marker;
  std::size_t minLength;
};

class PairReader {
 public:
  // The text ends at its first NUL. lookAhead may be null.
  PairReader(std::string_view text, const PlayerLookAhead* lookAhead);

  // The next pair, valid until the reader goes; false when the walk stops.
  bool Next(const char*& key, const char*& value);

 private:
  // Where the value that ended at the backslash at `end` really ends:
  // another backslash, or npos for the end of the text.
  std::size_t LookAhead(std::size_t end) const;

  std::string m_text;
  std::size_t m_pos = 0;
  const PlayerLookAhead* m_lookAhead;
};

}  // namespace gamespy1
