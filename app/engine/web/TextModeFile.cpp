#include "web/TextModeFile.h"

namespace TextModeFile {

void Write(std::FILE* file, std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      std::fwrite(text.data() + start, 1, text.size() - start, file);
      return;
    }
    std::fwrite(text.data() + start, 1, lf - start, file);
    std::fwrite("\r\n", 1, 2, file);
    start = lf + 1;
  }
}

bool ReadLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  // Only a CR before a LF is a line end; one at the very end stays text.
  if (!in.eof() && !line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace TextModeFile
