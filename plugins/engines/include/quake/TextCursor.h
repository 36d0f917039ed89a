// A read position in one reply's text that never moves past its end. The
// reply readers take everything from the wire through it, so that a short or
// hostile reply can stop a reader but never make it read outside the reply.
#pragma once

#include <cstddef>
#include <string_view>

namespace quake {

class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : m_text(text) {}

  bool AtEnd() const { return m_pos >= m_text.size(); }
  // The character at the cursor; NUL at the end.
  char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }
  // Moves over up to `count` characters, stopping at the end.
  void Skip(std::size_t count = 1);
  // Moves over a run of white space (blanks, tabs and line ends).
  void SkipSpace();

  // A decimal number as scanf's "%d" reads it: white space first, then an
  // optional sign and at least one digit. Out-of-range values are clamped.
  // Without a number the cursor stays where it was and false comes back.
  bool ReadInt(int& value);
  // At a double quote: the text up to the next double quote, and the cursor
  // just past that one. False (cursor unchanged) when no quote opens here or
  // none closes.
  bool ReadQuoted(std::string_view& content);

  // The offset of the next `c` at or after `from`, or npos.
  std::size_t Find(char c, std::size_t from) const { return m_text.find(c, from); }
  std::size_t Pos() const { return m_pos; }
  void SetPos(std::size_t pos) { m_pos = pos < m_text.size() ? pos : m_text.size(); }
  std::size_t Size() const { return m_text.size(); }
  std::string_view Slice(std::size_t from, std::size_t to) const {
    return m_text.substr(from, to - from);
  }

 private:
  std::string_view m_text;
  std::size_t m_pos = 0;
};

}  // namespace quake
