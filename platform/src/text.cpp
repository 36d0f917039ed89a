/*
 * Converts wide strings to and from Windows-1252, UTF-16 (as units and as little-endian bytes) and
 * UTF-8, treating each wchar_t as one code point. A character with no Windows-1252 byte becomes
 * '?'. Anything IsUnicodeScalar rejects, an unpaired surrogate or an invalid UTF-8 sequence
 * becomes U+FFFD. Decoding Windows-1252 uses the same table as encoding, so every byte
 * round-trips. OneLine folds runs of control characters into single separators so text fits on one
 * line.
 */
#include "win/text.h"

#include "win/utf8.h"

#include <array>
#include <charconv>

namespace win {
namespace {

// U+FFFD, the Unicode replacement character.
constexpr wchar_t kReplacement = 0xFFFD;

// Bytes 0x80..0x9F of Windows-1252. The five it leaves undefined keep their
// C1 control code so that every byte comes back unchanged.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// -1 when the character has no Windows-1252 byte.
int AnsiByteOf(wchar_t w) {
  auto c = static_cast<char32_t>(w);
  // Code points below 0x80 and from 0xA0 to 0xFF are their own byte; only 0x80–0x9F needs the
  // table.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (std::size_t i = 0; i < kHigh1252.size(); ++i)
    if (kHigh1252[i] == c) return static_cast<int>(0x80 + i);
  return -1;
}

}  // namespace

wchar_t AnsiCharToWide(unsigned char c) {
  // Uses the same split as AnsiByteOf, so a byte decoded here encodes back to the same byte.
  if (c >= 0x80 && c <= 0x9F) return static_cast<wchar_t>(kHigh1252[c - 0x80]);
  return static_cast<wchar_t>(c);
}

std::wstring AnsiToWide(std::string_view ansi) {
  std::wstring out;
  out.reserve(ansi.size());
  for (char c : ansi) out.push_back(AnsiCharToWide(static_cast<unsigned char>(c)));
  return out;
}

std::wstring IntToWide(long long value) {
  char digits[24];
  // 24 chars hold the longest long long, 20 with its sign, so to_chars cannot run out of room.
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return std::wstring(digits, end);
}

std::string WideToAnsi(std::wstring_view wide, bool* usedDefault) {
  std::string out;
  out.reserve(wide.size());
  bool defaulted = false;
  for (wchar_t w : wide) {
    // Each unencodable character becomes exactly one '?', so the output has one byte per input
    // character.
    int b = AnsiByteOf(w);
    if (b < 0) {
      defaulted = true;
      b = '?';
    }
    out.push_back(static_cast<char>(b));
  }
  // usedDefault is optional and is set to false when every character was encoded.
  if (usedDefault) *usedDefault = defaulted;
  return out;
}

std::u16string WideToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    auto c = static_cast<char32_t>(w);
    if (!IsUnicodeScalar(c)) c = kReplacement;
    // For example, U+1F600 leaves 0xF600 after the subtraction: the high unit is 0xD800 + 0x3D =
    // 0xD83D and the low unit is 0xDC00 + 0x200 = 0xDE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return out;
}

std::wstring Utf16ToWide(std::u16string_view utf16) {
  std::wstring out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char16_t u = utf16[i];
    // Only a high surrogate directly followed by a low one forms a pair; 0xD83D 0xDE00 reverses
    // the example above to U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
      out.push_back(static_cast<wchar_t>(c));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      out.push_back(kReplacement);
    } else {
      out.push_back(static_cast<wchar_t>(u));
    }
  }
  return out;
}

std::string WideToUtf16LE(std::wstring_view wide) {
  std::u16string units = WideToUtf16(wide);
  std::string out;
  out.reserve(units.size() * 2);
  for (char16_t u : units) {
    // The low byte comes first, as little-endian requires.
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::wstring Utf16LEToWide(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // A final odd byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    auto lo = static_cast<unsigned char>(bytes[i]);
    auto hi = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  return Utf16ToWide(units);
}

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    const auto c = static_cast<char32_t>(w);
    AppendUtf8(out, IsUnicodeScalar(c) ? c : kReplacement);
  }
  return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    // The loop relies on sequence.length being at least 1, including for an invalid sequence,
    // which becomes one U+FFFD.
    const Utf8Sequence sequence = ReadUtf8Sequence(utf8, i);
    out.push_back(sequence.valid ? static_cast<wchar_t>(DecodeUtf8Sequence(utf8.substr(i, sequence.length)))
                                 : kReplacement);
    i += sequence.length;
  }
  return out;
}

std::wstring OneLine(std::wstring_view text) {
  // Covers C0, DEL and C1 codes and the two Unicode separators; the tab counts as a control here.
  const auto control = [](wchar_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029; };
  const auto breaks = [](wchar_t c) { return c == L'\n' || c == L'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029; };
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!control(text[i])) {
      out += text[i++];
      continue;
    }
    // Blanks beside the run go with it; nothing is put at either end.
    bool lineBreak = false;
    // Takes the whole run of controls and spaces and notes whether any of them breaks a line. "a
    // \n\tb" gives "a; b", "a\tb" gives "a b", and a leading or trailing run is dropped.
    for (; i < text.size() && (control(text[i]) || text[i] == L' '); ++i) lineBreak = lineBreak || breaks(text[i]);
    while (!out.empty() && out.back() == L' ') out.pop_back();
    if (!out.empty() && i < text.size()) out += lineBreak ? L"; " : L" ";
  }
  return out;
}

}  // namespace win
