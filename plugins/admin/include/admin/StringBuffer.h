// The remote-console text of one server: the newest lines, at most the line
// limit, and a read mark for the console page. The unread lines are always
// the newest ones. GUI thread only.
#pragma once

#include <deque>
#include <string>

class StringBuffer {
 public:
  static constexpr int kMinLines = 12;
  static constexpr int kMaxLines = 1500;

  StringBuffer() = default;
  virtual ~StringBuffer() = default;

  // Line breaks at the end of the text are dropped; narrow text is read as
  // the ANSI code page.
  void AddLine(const wchar_t* text);
  void AddLine(const std::wstring& text);
  void AddLine(const std::string& text);
  void AddLine(const char* text);

  // Replaces out by the unread lines, oldest first, each ending in CR LF,
  // and answers their number; 0 (out unchanged) when none is unread.
  int GetNewLines(std::wstring& out);
  void ResetRead();
  // Ignored outside kMinLines..kMaxLines; lowering drops the oldest lines.
  void SetMaxLines(unsigned n);
  int GetMaxLines() const { return m_maxLines; }
  bool HasChanged() const { return m_changed; }

 private:
  void dropOldest();

  std::deque<std::wstring> m_lines;
  int m_maxLines = kMinLines;
  std::size_t m_unread = 0;
  bool m_changed = false;
};
