// Text conversions: Windows-1252 both ways, UTF-16 and UTF-8.
#include "win/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_text {

using namespace win;

// Builds a string holding every byte value, widens it and narrows it back. The round trip has to
// be exact and report no defaulted character, so every byte of the code page maps to some wide
// character, including those with no letter of their own.
TEST(Text, Windows1252RoundTripsEveryByte) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::wstring wide = AnsiToWide(all);
  ASSERT_EQ(wide.size(), 256u);
  // Starts true, so the EXPECT_FALSE below shows that WideToAnsi wrote the flag rather than
  // leaving it alone.
  bool defaulted = true;
  EXPECT_EQ(WideToAnsi(wide, &defaulted), all);
  EXPECT_FALSE(defaulted);
  // Converting one byte has to give the same character as the string conversion at that position.
  for (int b = 0; b < 256; ++b) EXPECT_EQ(AnsiCharToWide(static_cast<unsigned char>(b)), wide[b]);
  // Every byte has its own character.
  std::wstring sorted = wide;
  // Sorting and then std::unique returns end() only when no two characters are equal. That makes
  // the byte-to-character mapping one-to-one, so narrowing has only one byte to pick for each
  // character.
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

// Each pair is checked in both directions. 0x80, 0x8A, 0x92, 0x99 and 0x9F map to characters
// outside their own code point. 0x81, 0x8D, 0x8F, 0x90 and 0x9D pass through as the same value, as
// 0xA0 and above do.
TEST(Text, Windows1252Characters) {
  struct Case {
    unsigned char byte;
    wchar_t wide;
  } cases[] = {
      {0x41, L'A'},     {0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D},
      {0x8F, 0x008F},   {0x90, 0x0090}, {0x92, 0x2019}, {0x99, 0x2122}, {0x9D, 0x009D},
      {0x9F, 0x0178},   {0xA0, 0x00A0}, {0xE9, 0x00E9}, {0xFF, 0x00FF}, {0x00, 0x0000},
  };
  for (const auto& c : cases) {
    // Streaming the byte names the failing case in the test output.
    EXPECT_EQ(AnsiCharToWide(c.byte), c.wide) << int(c.byte);
    // std::string(1, c) also covers the 0x00 case: it is a one-byte string holding NUL, not an
    // empty one.
    EXPECT_EQ(WideToAnsi(std::wstring(1, c.wide)), std::string(1, static_cast<char>(c.byte)));
  }
}

TEST(Text, CharactersOutside1252BecomeQuestionMarks) {
  bool defaulted = false;
  // U+0080 has no byte: 0x80 is the euro sign.
  EXPECT_EQ(WideToAnsi(L"a\u0080b\u4e2dc\U0001F600", &defaulted), "a?b?c?");
  EXPECT_TRUE(defaulted);
  // Each call sets the flag afresh, so a clean string after a lossy one turns it back to false.
  EXPECT_EQ(WideToAnsi(L"plain", &defaulted), "plain");
  EXPECT_FALSE(defaulted);
}

TEST(Text, Utf16SurrogatePairs) {
  std::wstring wide = L"a\u00e9\u20ac\U0001D11E\U0010FFFF";
  std::u16string utf16 = WideToUtf16(wide);
  // Worked pair for U+1D11E: minus 0x10000 gives 0xD11E. Its top ten bits (0x34) are added to
  // 0xD800, giving 0xD834, and its low ten bits (0x11E) are added to 0xDC00, giving 0xDD1E.
  // U+10FFFF gives the highest pair, DBFF DFFF.
  EXPECT_EQ(utf16, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD834, 0xDD1E, 0xDBFF, 0xDFFF}));
  EXPECT_EQ(Utf16ToWide(utf16), wide);

  // Lone or reversed surrogates come back as U+FFFD, one each.
  struct Case {
    std::u16string in;
    std::wstring out;
  } cases[] = {
      {{0xD834}, L"\uFFFD"},
      {{0xDD1E, u'x'}, L"\uFFFDx"},
      {{0xDD1E, 0xD834}, L"\uFFFD\uFFFD"},
      {{0xD834, 0xD834, 0xDD1E}, L"\uFFFD\U0001D11E"},
  };
  // In the last case the first 0xD834 is lone because the next unit starts a new pair. It costs
  // one U+FFFD, and the pair after it still decodes.
  for (const auto& c : cases) EXPECT_EQ(Utf16ToWide(c.in), c.out);
  // Values that are not characters cannot be encoded.
  EXPECT_EQ(WideToUtf16(std::wstring{static_cast<wchar_t>(0x110000), static_cast<wchar_t>(0xD800)}),
            (std::u16string{0xFFFD, 0xFFFD}));
}

TEST(Text, Utf16LittleEndianBytes) {
  std::string bytes = WideToUtf16LE(L"A\u20ac\U0001D11E");
  // Each unit is written low byte first: 'A' 00, then AC 20 for U+20AC, then 34 D8 and 1E DD for
  // the pair. The explicit length keeps the embedded NUL in the expected string.
  EXPECT_EQ(bytes, std::string("A\0\xAC\x20\x34\xD8\x1E\xDD", 8));
  EXPECT_EQ(Utf16LEToWide(bytes), L"A\u20ac\U0001D11E");
  // A trailing odd byte is dropped, not decoded. The length 3 is needed because the literal holds
  // a NUL.
  EXPECT_EQ(Utf16LEToWide(std::string("A\0B", 3)), L"A");  // odd byte ignored
  EXPECT_EQ(Utf16LEToWide(""), L"");
}

TEST(Text, Utf8BothWays) {
  std::wstring wide = L"a\u00e9\u20ac\U0001D11E";
  // These four characters take 1, 2, 3 and 4 bytes in UTF-8.
  EXPECT_EQ(WideToUtf8(wide), "a\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E");
  EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);

  struct Case {
    std::string in;
    std::wstring out;
  } invalid[] = {
      {"\x80", L"\uFFFD"},                          // lone continuation byte
      {"a\xC3", L"a\uFFFD"},                        // cut short at the end
      {"\xE2\x82x", L"\uFFFDx"},                    // cut short before a letter
      {"\xC0\x80", L"\uFFFD\uFFFD"},                // overlong
      {"\xE0\x80\x80", L"\uFFFD\uFFFD\uFFFD"},      // overlong
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},      // a surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xFF", L"\uFFFD"},
      {"ok\xF0\x9D\x84", L"ok\uFFFD"},
  };
  // Truncated sequences (a cut-short prefix that could still have become valid) yield one U+FFFD
  // each. A byte that can never start a sequence (C0, FF), or a second byte out of range for its
  // lead (E0 80, ED A0, F4 90), stops the sequence, and every byte left then costs its own U+FFFD.
  // The streamed size tells the failing case.
  for (const auto& c : invalid) EXPECT_EQ(Utf8ToWide(c.in), c.out) << c.in.size();
  // A lone low surrogate cannot be written as UTF-8, so it becomes U+FFFD, which is EF BF BD.
  EXPECT_EQ(WideToUtf8(std::wstring(1, static_cast<wchar_t>(0xDC00))), "\xEF\xBF\xBD");
}

// Covers zero, both signs, the 32-bit limits and the 64-bit limits. The long long minimum is the
// value whose negation overflows, so a digit loop that negates first would get it wrong.
TEST(Text, IntToWideIsWhatToWstringGives) {
  for (long long value : {0LL, 7LL, -1LL, 250LL, -32768LL, 2147483647LL, -2147483648LL,
                          std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()})
    EXPECT_EQ(win::IntToWide(value), std::to_wstring(value)) << value;
}

// SQLite's words as a message quotes them: one line, no control character.
TEST(Text, OneLineFoldsControlCharacters) {
  // The cases show the rules: line breaks (\n, \r\n, U+2028, U+0085) become "; ". Runs of breaks
  // and the spaces or tabs around them merge into one separator. Other control characters (tab,
  // 0x01, 0x7F, 0x9B) become one space. Separators and spaces at either end vanish, so all-control
  // input gives "".
  const struct {
    const wchar_t* in;
    const wchar_t* out;
  } cases[] = {
      {L"*** in database main ***\nPage 9: btreeInitPage() returns error code 11",
       L"*** in database main ***; Page 9: btreeInitPage() returns error code 11"},
      {L"row 3 missing from index a\r\nrow 4 missing from index a\n", L"row 3 missing from index a; row 4 missing from index a"},
      {L"\n\nfirst \n \n second", L"first; second"},
      {L"a\tb\x01" L"c\x7f" L"d\x9b" L"e", L"a b c d e"},
      {L"a\x2028" L"b\x85" L"c", L"a; b; c"},
      {L"a\t\nb", L"a; b"},
      {L"plain words stay", L"plain words stay"},
      {L"\n\t\r", L""},
      {L"", L""},
  };
  // The input is streamed as UTF-8 so the test output shows it readably.
  for (const auto& c : cases) EXPECT_EQ(OneLine(c.in), c.out) << WideToUtf8(c.in);
}

}  // namespace test_text
