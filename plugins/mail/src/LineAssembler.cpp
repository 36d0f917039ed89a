/*
 * Feed cuts the bytes at each LF and appends the piece to the partial line up to kMaxLine, setting
 * m_dropping on overflow. Each finished line joins a queue that Next hands out in arrival order.
 */
#include "mail/LineAssembler.h"

namespace mail {

void LineAssembler::Feed(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t lf = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, lf);
    if (!m_dropping) {
      // m_partial never exceeds kMaxLine, so room cannot wrap below zero.
      const std::size_t room = kMaxLine - m_partial.size();
      m_partial.append(piece.substr(0, room));
      if (piece.size() > room) m_dropping = true;
    }
    if (lf == std::string_view::npos) return;
    if (!m_partial.empty() && m_partial.back() == '\r') m_partial.pop_back();
    m_lines.push_back(std::move(m_partial));
    m_partial.clear();
    m_dropping = false;
    bytes.remove_prefix(lf + 1);
  }
}

bool LineAssembler::Next(std::string& line) {
  if (m_lines.empty()) return false;
  line = std::move(m_lines.front());
  m_lines.pop_front();
  return true;
}

void LineAssembler::Clear() {
  m_partial.clear();
  m_dropping = false;
  m_lines.clear();
}

}  // namespace mail
