/*
 * Keeps a position in a text view. Skip clamps its step, and SkipSpace uses C-locale white space.
 * ReadInt reads an optional sign and digits with saturation and rewinds fully on failure.
 * ReadQuoted takes the text between two double quotes.
 */
#include "quake/TextCursor.h"

#include <climits>

namespace quake {

namespace {

// White space as the C locale's isspace has it.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// The step is clamped to Size() before it is added.
void TextCursor::Skip(std::size_t count) { SetPos(m_pos + (count < Size() ? count : Size())); }

void TextCursor::SkipSpace() {
  while (!AtEnd() && IsSpace(m_text[m_pos])) ++m_pos;
}

bool TextCursor::ReadInt(int& value) {
  const std::size_t start = m_pos;
  SkipSpace();
  bool negative = false;
  if (Peek() == '+' || Peek() == '-') {
    negative = Peek() == '-';
    ++m_pos;
  }
  // Rewinds past the skipped blanks and sign too, so "  -x" leaves the cursor where it began.
  if (!IsDigit(Peek())) {
    m_pos = start;
    return false;
  }
  // Magnitude up to one past INT_MAX is enough to clamp either way.
  long long magnitude = 0;
  while (IsDigit(Peek())) {
    // Stops growing past INT_MAX+1 so the long long never overflows, while the digits are still
    // consumed. "99999999999" gives INT_MAX and "-2147483648" gives INT_MIN exactly.
    if (magnitude <= static_cast<long long>(INT_MAX) + 1) magnitude = magnitude * 10 + (Peek() - '0');
    ++m_pos;
  }
  const long long signedValue = negative ? -magnitude : magnitude;
  value = signedValue > INT_MAX ? INT_MAX : signedValue < INT_MIN ? INT_MIN : static_cast<int>(signedValue);
  return true;
}

bool TextCursor::ReadQuoted(std::string_view& content) {
  if (Peek() != '"') return false;
  const std::size_t close = Find('"', m_pos + 1);
  // Without a closing quote, neither content nor the cursor changes.
  if (close == std::string_view::npos) return false;
  content = Slice(m_pos + 1, close);
  m_pos = close + 1;
  return true;
}

}  // namespace quake
