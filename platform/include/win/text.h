// Text conversions.
//
// Wide text is std::wstring (32-bit units). The "ANSI code page" is
// Windows-1252, fixed, both ways, and lossless for all 256 byte values: the
// five bytes that 1252 leaves undefined map to U+0081, U+008D, U+008F,
// U+0090 and U+009D, so server text round-trips byte for byte.
//
// Wide text is std::wstring (32-bit units). The "ANSI code page" is
// Windows-1252, fixed: bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, which 1252 leaves
// undefined, map to the C1 controls of the same number, so every byte value
// round-trips. Characters without a 1252 byte (U+0080 among them, since 0x80 is
// the euro sign) become ? on the way back, and WideToAnsi says so. UTF-16
// conversions make surrogate pairs and turn lone surrogates into U+FFFD; UTF-8
// decoding replaces each broken or overlong sequence, surrogate and value past
// U+10FFFF by U+FFFD, one per maximal invalid prefix, and goes on with the next
// byte.
#pragma once

#include <string>
#include <string_view>

namespace win {

std::wstring AnsiToWide(std::string_view ansi);
// Characters outside Windows-1252 become '?'; usedDefault (if given) tells.
std::string WideToAnsi(std::wstring_view wide, bool* usedDefault = nullptr);
wchar_t AnsiCharToWide(unsigned char c);
// A number in decimal, as std::to_wstring gives it, without the wide
// formatted output that one goes through (dear on every reply's cells).
std::wstring IntToWide(long long value);

// UTF-16 for stored formats (registry strings, coded strings, XML files).
// Characters above U+FFFF become surrogate pairs; lone surrogates on the way
// back become U+FFFD.
std::u16string WideToUtf16(std::wstring_view wide);
std::wstring Utf16ToWide(std::u16string_view utf16);
// UTF-16LE bytes, and back (an odd trailing byte is ignored).
std::string WideToUtf16LE(std::wstring_view wide);
std::wstring Utf16LEToWide(std::string_view bytes);

// UTF-8 for files, Qt and the terminal; invalid bytes become U+FFFD.
std::string WideToUtf8(std::wstring_view wide);
std::wstring Utf8ToWide(std::string_view utf8);

// Another library's words (SQLite's) on one line, as a message quotes them:
// each run of control characters becomes "; " where it breaks a line, else
// a blank, and none is left at either end.
std::wstring OneLine(std::wstring_view text);

}  // namespace win
