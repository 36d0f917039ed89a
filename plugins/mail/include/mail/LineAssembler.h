// Whole lines out of a byte stream that arrives in pieces of any size: a
// line is handed out only once its LF has come, without the LF and one CR
// before it. A line longer than the bound keeps its first kMaxLine bytes and
// drops the rest up to its LF, so a hostile peer cannot grow the buffer.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace mail {

class LineAssembler {
 public:
  static constexpr std::size_t kMaxLine = 2000;

  void Feed(std::string_view bytes);
  // The next whole line, false when none is complete yet.
  bool Next(std::string& line);
  bool HasLine() const { return !m_lines.empty(); }
  void Clear();

 private:
  std::string m_partial;
  bool m_dropping = false;  // past the bound of the current line
  std::deque<std::string> m_lines;
};

}  // namespace mail
