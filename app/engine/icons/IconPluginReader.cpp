#include "icons/IconPluginReader.h"

#include <cctype>
#include <string>

namespace {

bool IsCellCharacter(char c) { return c == '-' || std::isxdigit(static_cast<unsigned char>(c)); }

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return i == a.size() && !b[i];
}

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)); }

}  // namespace

bool IconPluginReader::nextLine(std::istream& in, std::string& line, bool& tooLong) {
  line.clear();
  tooLong = false;
  int c;
  bool any = false;
  while ((c = in.get()) != std::char_traits<char>::eof()) {
    any = true;
    if (c == '\n') break;
    // One byte past the limit is enough to know; a CR before the line end is
    // part of the line end, so it gets that one byte of room.
    if (line.size() > kMaxLineLength) {
      tooLong = true;
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  tooLong = line.size() > kMaxLineLength;
  return any && !tooLong;
}

void IconPluginReader::dropCommentAndTrim(std::string& line) {
  std::size_t comment = line.find(';');
  if (comment != std::string::npos) line.erase(comment);
  std::size_t end = line.size();
  while (end > 0 && IsBlank(line[end - 1])) --end;
  std::size_t begin = 0;
  while (begin < end && IsBlank(line[begin])) ++begin;
  line = line.substr(begin, end - begin);
}

bool IconPluginReader::Read(std::istream& in, IconPictureSet& pictures, Reach* reach) {
  Reach ignored;
  if (!reach) reach = &ignored;
  int expected = IconPictureSet::kBackground;  // the section awaited or open
  int row = -1;                                // next row of the open section; -1: none open
  std::string line;
  bool tooLong = false;
  while (expected < IconPictureSet::kCount && nextLine(in, line, tooLong)) {
    dropCommentAndTrim(line);
    if (EqualsIgnoringCase(line, IconPictureSet::Keyword(expected))) {
      row = 0;  // a repeated keyword starts the section again
      continue;
    }
    if (row < 0) continue;
    if (line.size() < 16) {
      *reach = {expected, Reach::End::ShortRow};
      return false;
    }
    for (int c = 0; c < 16; ++c)
      pictures[expected][row][c] = IsCellCharacter(line[c]) ? line[c] : '-';
    if (++row == 16) {
      row = -1;
      ++expected;
    }
  }
  *reach = {expected, expected == IconPictureSet::kCount ? Reach::End::Done
                      : tooLong                          ? Reach::End::LongLine
                                                         : Reach::End::FileEnd};
  return true;
}
