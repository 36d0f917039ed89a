/*
 * Keeps a bounded list of text lines and a count of the newest lines not yet delivered. AddLine
 * strips trailing line ends and drops the oldest lines past the limit. GetNewLines hands out the
 * unread tail as CRLF-joined text. ResetRead marks every line unread again.
 */
#include "admin/StringBuffer.h"

#include "win/text.h"

void StringBuffer::AddLine(const wchar_t* text) { AddLine(std::wstring(text ? text : L"")); }

void StringBuffer::AddLine(const std::wstring& text) {
  std::wstring line = text;
  while (!line.empty() && (line.back() == L'\r' || line.back() == L'\n')) line.pop_back();
  m_lines.push_back(std::move(line));
  ++m_unread;
  if (m_lines.size() > static_cast<std::size_t>(m_maxLines)) dropOldest();
  m_changed = true;
}

void StringBuffer::AddLine(const std::string& text) { AddLine(win::AnsiToWide(text)); }

void StringBuffer::AddLine(const char* text) { AddLine(std::string(text ? text : "")); }

int StringBuffer::GetNewLines(std::wstring& out) {
  // With nothing unread, out keeps its old contents.
  if (m_unread == 0) return 0;
  out.clear();
  // The unread lines are always the last m_unread entries; for example, 10 lines with 3 unread
  // gives indexes 7 to 9.
  for (std::size_t i = m_lines.size() - m_unread; i < m_lines.size(); ++i) {
    out += m_lines[i];
    out += L"\r\n";
  }
  const int delivered = static_cast<int>(m_unread);
  m_unread = 0;
  return delivered;
}

void StringBuffer::ResetRead() { m_unread = m_lines.size(); }

void StringBuffer::SetMaxLines(unsigned n) {
  // A limit outside the bounds, or equal to the current one, is ignored.
  if (n < kMinLines || n > kMaxLines || static_cast<int>(n) == m_maxLines) return;
  while (m_lines.size() > n) dropOldest();
  m_maxLines = static_cast<int>(n);
}

void StringBuffer::dropOldest() {
  m_lines.pop_front();
  // Unread never exceeds the lines left, so the tail start in GetNewLines cannot underflow.
  if (m_unread > m_lines.size()) m_unread = m_lines.size();
}
