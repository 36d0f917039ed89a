/*
 * Splits backslash-separated reply text into key/value pairs in place. The text is cut at its
 * first NUL and held by the reader. Each delimiter it passes is overwritten with NUL, so each
 * pair's pointers stay valid while the reader lives. When a look-ahead is given, the value of a
 * "player_" key may run past backslashes until the next segment that begins with the marker. This
 * keeps a player name that holds a backslash in one piece.
 */
#include "gamespy1/PairReader.h"

namespace gamespy1 {

namespace {

constexpr std::string_view kPlayerPrefix = "player_";

}  // namespace

PairReader::PairReader(std::string_view text, const PlayerLookAhead* lookAhead)
    : m_text(text.substr(0, text.find('\0'))), m_lookAhead(lookAhead) {}

bool PairReader::Next(const char*& key, const char*& value) {
  const std::size_t size = m_text.size();
  // One leading backslash is skipped, so pairs read the same with or without it.
  if (m_pos < size && m_text[m_pos] == '\\') ++m_pos;
  if (m_pos >= size) return false;

  const std::size_t keyStart = m_pos;
  const std::size_t keyEnd = m_text.find('\\', keyStart);
  if (keyEnd == std::string::npos) {
    m_pos = size;
    return false;
  }
  m_text[keyEnd] = '\0';
  m_pos = keyEnd + 1;
  // A key with nothing after its backslash gives no pair.
  if (m_pos >= size) return false;

  const std::size_t valueStart = m_pos;
  std::size_t valueEnd = m_text.find('\\', valueStart);
  if (valueEnd != std::string::npos && m_lookAhead &&
      std::string_view(m_text).substr(keyStart, keyEnd - keyStart).starts_with(kPlayerPrefix))
    valueEnd = LookAhead(valueEnd);
  if (valueEnd == std::string::npos) {
    m_pos = size;
  } else {
    m_text[valueEnd] = '\0';
    m_pos = valueEnd + 1;
  }
  key = m_text.data() + keyStart;
  value = m_text.data() + valueStart;
  return true;
}

// Example with marker "frags_": the value after "player_0" in "a\b\frags_0\5" stops before
// "\frags_0", giving "a\b". If no segment matches, npos lets the value run to the end of the text.
std::size_t PairReader::LookAhead(std::size_t end) const {
  const std::string_view text(m_text);
  for (;;) {
    const std::size_t segmentStart = end + 1;
    std::size_t segmentEnd = text.find('\\', segmentStart);
    const std::string_view segment =
        text.substr(segmentStart, segmentEnd == std::string_view::npos ? std::string_view::npos
                                                                       : segmentEnd - segmentStart);
    if (segment.size() >= m_lookAhead->minLength && segment.starts_with(m_lookAhead->marker))
      return end;
    if (segmentEnd == std::string_view::npos) return std::string_view::npos;
    end = segmentEnd;
  }
}

}  // namespace gamespy1
