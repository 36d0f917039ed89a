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

bool NextLine(std::string_view& text, std::string_view& line) {
  if (text.empty()) return false;
  const std::size_t lf = text.find('\n');
  if (lf == std::string_view::npos) {
    // Only a CR before a LF is a line end; one at the very end stays text.
    line = text;
    text = {};
    return true;
  }
  line = text.substr(0, lf);
  text.remove_prefix(lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

}  // namespace TextModeFile
