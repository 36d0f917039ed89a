#include "quake/ColorCodes.h"

namespace quake {

namespace {

// The plain character for a byte outside 0x20..0x7E, or NUL to drop it.
char MapByte(unsigned char c) {
  if (c >= 0xA0) return static_cast<char>(c & 0x7F);  // the font's second, coloured half
  if (c >= 0x92 && c <= 0x9B) return static_cast<char>('0' + (c - 0x92));
  if (c >= 0x12 && c <= 0x1B) return static_cast<char>('0' + (c - 0x12));
  if (c == 0x10 || c == 0x90) return '[';
  if (c == 0x11 || c == 0x91 || c == 0x0A || c == 0x0C || c == 0x0D) return ']';
  return '\0';
}

}  // namespace

std::string StripColorCodes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '^') {
      // The code's two characters go; the one after them stays as it is.
      if (i + 2 >= text.size()) break;
      i += 2;
      out.push_back(text[i]);
      continue;
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c <= 0x7E) {
      out.push_back(static_cast<char>(c));
    } else if (const char mapped = MapByte(c)) {
      out.push_back(mapped);
    }
  }
  return out;
}

std::string StripColorCodes(const char* text) {
  if (!text) return "?";
  return StripColorCodes(std::string_view(text));
}

}  // namespace quake
