/*
 * Tests RVHandle, a value holding a short narrow text id. A default-made handle gets a new
 * lower-case GUID text. Text given in the constructor, narrow or wide, is cut to 39 characters and
 * then trimmed of invalid characters at both ends only. Comparisons work on bytes and keep case,
 * copies stand alone, and the trimmed text serves as a map key and as stream output.
 */
#include "RVServices/RVHandle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <sstream>

namespace {

TEST(RVHandle, NewHandlesAreDistinctLowerCaseGuids) {
  RVHandle a, b;
  EXPECT_NE(a, b);
  for (const RVHandle* h : {&a, &b}) {
    std::string text = h->toCharString();
    // 36 characters: 32 hex digits plus dashes at 8, 13, 18 and 23.
    ASSERT_EQ(text.size(), 36u);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i == 8 || i == 13 || i == 18 || i == 23)
        EXPECT_EQ(text[i], '-');
      else
        EXPECT_TRUE(std::isxdigit(static_cast<unsigned char>(text[i])) && !std::isupper(text[i]))
            << text;
    }
  }
}

// Braces, spaces, quotes, control characters and bytes of 128 or more are stripped from the ends.
// The same characters are kept when they sit inside the text. A lone dash is valid, so it is kept.
TEST(RVHandle, ValidationTrimsEndsOnly) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"{A1B2C3D4-0000-1111-2222-333344445555}", "A1B2C3D4-0000-1111-2222-333344445555"},
      {"  abc-1 \r\n", "abc-1"},
      {"\"quoted\"", "quoted"},
      {"a b", "a b"},         // inside is left alone
      {"x{}y", "x{}y"},
      {"{}\t ", ""},          // all invalid
      {"", ""},
      {"\xE9tag\xE9", "tag"},  // bytes from 128 up are invalid
      {"-", "-"},
  };
  for (const auto& c : cases) EXPECT_STREQ(RVHandle(c.in).toCharString(), c.out) << c.in;
}

TEST(RVHandle, LongTextIsCutAndStaysTerminated) {
  std::string longText(60, 'a');
  RVHandle h(longText.c_str());
  // 39 characters are kept, and the storage still ends in a terminator.
  EXPECT_EQ(std::strlen(h.toCharString()), 39u);
  RVHandle copy(h);
  EXPECT_EQ(copy, h);
  // Trimming applies to what was kept: a 40th character never resurrects.
  std::string text = std::string(39, 'b') + "c";
  EXPECT_STREQ(RVHandle(text.c_str()).toCharString(), std::string(39, 'b').c_str());
}

TEST(RVHandle, WideConversion) {
  // Wide text is trimmed like narrow text, so the braces go.
  EXPECT_EQ(RVHandle(L"{abc-DEF}"), RVHandle("abc-DEF"));
  RVHandle h;
  h = std::wstring(L" x1 ");
  EXPECT_STREQ(h.toCharString(), "x1");
  // A unit above 255 empties the whole text.
  EXPECT_STREQ(RVHandle(L"abc\u20ACdef").toCharString(), "");
  // Narrow maps each unit up to 255 to the byte of the same value.
  EXPECT_EQ(RVHandle::Narrow(L"\u00FF"), std::string("\xFF"));
}

TEST(RVHandle, ComparisonsAreCaseSensitiveBytes) {
  RVHandle upper("ABCDEF"), lower("abcdef");
  EXPECT_NE(upper, lower);
  // 'A' is 0x41 and 'a' is 0x61, so upper-case sorts first.
  EXPECT_TRUE(upper < lower);
  EXPECT_TRUE(upper <= lower && lower > upper && lower >= upper);
  EXPECT_TRUE(upper == "ABCDEF");
  EXPECT_TRUE(upper != "abcdef");
  EXPECT_TRUE(upper < "B");
  // Wide text on the right is not validated.
  EXPECT_TRUE(upper == L"ABCDEF");
  // The wide text is compared as given, braces included.
  EXPECT_TRUE(upper != L"{ABCDEF}");
  EXPECT_TRUE(upper == std::wstring(L"ABCDEF"));
  EXPECT_TRUE(upper != std::wstring(L"ABCDEF "));
  EXPECT_TRUE(upper < std::wstring(L"abcdef"));
  // Empty handles are equal.
  EXPECT_EQ(RVHandle("{}"), RVHandle(""));
}

TEST(RVHandle, CopiesAreIndependentValues) {
  auto original = std::make_unique<RVHandle>("server-1");
  RVHandle copy(*original);
  RVHandle assigned;
  assigned = *original;
  // The copies compare equal after the original is destroyed, so they hold their own text.
  original.reset();
  EXPECT_EQ(copy, RVHandle("server-1"));
  EXPECT_EQ(assigned, copy);

  std::map<RVHandle, int> byHandle;
  byHandle[RVHandle("b")] = 2;
  byHandle[RVHandle("a")] = 1;
  // "{a}" trims to "a", so it overwrites key "a". That key sorts before "b" and comes first in the
  // map.
  byHandle[RVHandle("{a}")] = 3;  // same key after trimming
  EXPECT_EQ(byHandle.size(), 2u);
  EXPECT_EQ(byHandle.begin()->second, 3);
}

TEST(RVHandle, StreamOutput) {
  RVHandle h("Abc-9");
  std::ostringstream narrow;
  narrow << h;
  EXPECT_EQ(narrow.str(), "Abc-9");
  std::wostringstream wide;
  wide << h;
  EXPECT_EQ(wide.str(), L"Abc-9");
}

}  // namespace
