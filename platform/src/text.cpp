#include "win/text.h"

#include <array>

namespace win {
namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Bytes 0x80..0x9F of Windows-1252. The five it leaves undefined keep their
// C1 control code so that every byte comes back unchanged.
constexpr std::array<char16_t, 32> kHigh1252 = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

bool IsScalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// -1 when the character has no Windows-1252 byte.
int AnsiByteOf(wchar_t w) {
  auto c = static_cast<char32_t>(w);
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (std::size_t i = 0; i < kHigh1252.size(); ++i)
    if (kHigh1252[i] == c) return static_cast<int>(0x80 + i);
  return -1;
}

}  // namespace

wchar_t AnsiCharToWide(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F) return static_cast<wchar_t>(kHigh1252[c - 0x80]);
  return static_cast<wchar_t>(c);
}

std::wstring AnsiToWide(std::string_view ansi) {
  std::wstring out;
  out.reserve(ansi.size());
  for (char c : ansi) out.push_back(AnsiCharToWide(static_cast<unsigned char>(c)));
  return out;
}

std::string WideToAnsi(std::wstring_view wide, bool* usedDefault) {
  std::string out;
  out.reserve(wide.size());
  bool defaulted = false;
  for (wchar_t w : wide) {
    int b = AnsiByteOf(w);
    if (b < 0) {
      defaulted = true;
      b = '?';
    }
    out.push_back(static_cast<char>(b));
  }
  if (usedDefault) *usedDefault = defaulted;
  return out;
}

std::u16string WideToUtf16(std::wstring_view wide) {
  std::u16string out;
  out.reserve(wide.size());
  for (wchar_t w : wide) {
    auto c = static_cast<char32_t>(w);
    if (!IsScalar(c)) c = kReplacement;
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
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

std::wstring Utf16LEToWide(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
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
    auto c = static_cast<char32_t>(w);
    if (!IsScalar(c)) c = kReplacement;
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
  return out;
}

std::wstring Utf8ToWide(std::string_view utf8) {
  std::wstring out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  const std::size_t n = utf8.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(utf8[k]); };
  while (i < n) {
    unsigned char b = byte(i);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int extra;
    char32_t c;
    char32_t lowest;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, c = b & 0x1F, lowest = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, c = b & 0x0F, lowest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, c = b & 0x07, lowest = 0x10000;
    } else {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    // A broken sequence costs one U+FFFD for its valid prefix, then decoding
    // resumes at the first byte that does not continue it.
    std::size_t k = i + 1;
    bool ok = true;
    for (int e = 0; e < extra; ++e, ++k) {
      if (k >= n || (byte(k) & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      c = (c << 6) | (byte(k) & 0x3F);
      // Overlong forms, surrogates and values past U+10FFFF show in the second byte.
      if (e == 0 && extra >= 2) {
        if ((b == 0xE0 && byte(k) < 0xA0) || (b == 0xED && byte(k) > 0x9F) ||
            (b == 0xF0 && byte(k) < 0x90) || (b == 0xF4 && byte(k) > 0x8F)) {
          ok = false;
          break;
        }
      }
    }
    if (ok && c >= lowest && IsScalar(c)) {
      out.push_back(static_cast<wchar_t>(c));
      i = k;
    } else {
      out.push_back(kReplacement);
      i = (k > i + 1) ? k : i + 1;
    }
  }
  return out;
}

}  // namespace win
