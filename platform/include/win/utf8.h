// UTF-8 as every reader here takes it (the text conversions, the settings
// store's document, the resource compiler): well-formed sequences only (no
// overlong forms, surrogates or values past U+10FFFF), and one U+FFFD for a
// broken sequence's valid start. Headers only: the store's XML library and
// the build tools link nothing of ours.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace win {

constexpr bool IsUnicodeScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// What starts at text[at] (at < text.size()): a well-formed sequence of
// `length` bytes, or a broken one whose valid start is `length` bytes (one
// at least), to be read as one U+FFFD.
struct Utf8Sequence {
  std::size_t length;
  bool valid;
};

constexpr Utf8Sequence ReadUtf8Sequence(std::string_view text, std::size_t at) {
  const auto byte = [&text](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(at);
  if (b < 0x80) return {1, true};
  // The second byte's range, by the first, keeps out overlong forms,
  // surrogates and values past U+10FFFF.
  std::size_t extra = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    extra = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    extra = 2;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    extra = 3;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return {1, false};  // never a first byte
  }
  for (std::size_t e = 0; e < extra; ++e) {
    const std::size_t k = at + 1 + e;
    if (k >= text.size() || byte(k) < (e == 0 ? low : 0x80) || byte(k) > (e == 0 ? high : 0xBF))
      return {1 + e, false};
  }
  return {1 + extra, true};
}

// Whether every sequence of the text is well-formed.
constexpr bool IsUtf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Sequence sequence = ReadUtf8Sequence(text, at);
    if (!sequence.valid) return false;
    at += sequence.length;
  }
  return true;
}

// The character of a well-formed sequence (ReadUtf8Sequence's valid one).
constexpr char32_t DecodeUtf8Sequence(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return lead;
  char32_t c = lead & (0x7F >> sequence.size());
  for (std::size_t k = 1; k < sequence.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(sequence[k]) & 0x3F);
  return c;
}

// A Unicode scalar value's bytes.
inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace win
