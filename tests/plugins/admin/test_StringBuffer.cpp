/*
 * Tests StringBuffer, the console's line store. AddLine appends a line, GetNewLines writes the
 * unread lines joined by CRLF into its argument and returns how many there were, and ResetRead
 * rewinds the read mark to the oldest kept line. SetMaxLines bounds how many lines are kept, 12 by
 * default, and once the limit is passed the oldest lines are dropped whether read or not.
 */
#include "admin/StringBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The expected text for lines from to to, both inclusive, each ending in CRLF.
std::wstring Lines(int from, int to) {
  std::wstring text;
  for (int i = from; i <= to; ++i) text += std::to_wstring(i) + L"\r\n";
  return text;
}

void AddNumbered(StringBuffer& buffer, int from, int to) {
  for (int i = from; i <= to; ++i) buffer.AddLine(std::to_wstring(i));
}

}  // namespace

TEST(StringBuffer, DeliversOnlyTheUnreadSuffixWithinTheLimit) {
  StringBuffer buffer;
  std::wstring out = L"untouched";
  // With nothing unread, GetNewLines returns 0 and leaves its argument as it was.
  EXPECT_EQ(0, buffer.GetNewLines(out));
  EXPECT_EQ(L"untouched", out);

  for (int i = 1; i <= 13; ++i) {
    buffer.AddLine(std::to_wstring(i));
    ASSERT_EQ(1, buffer.GetNewLines(out)) << i;
    EXPECT_EQ(std::to_wstring(i) + L"\r\n", out);
  }
  EXPECT_EQ(0, buffer.GetNewLines(out));
  buffer.ResetRead();
  EXPECT_EQ(12, buffer.GetNewLines(out));
  EXPECT_EQ(Lines(2, 13), out);

  StringBuffer flooded;
  AddNumbered(flooded, 1, 30);
  // Thirty unread lines against a limit of 12 leave only 19 to 30.
  EXPECT_EQ(12, flooded.GetNewLines(out));
  EXPECT_EQ(Lines(19, 30), out);
}

TEST(StringBuffer, TrailingLineBreaksAreDropped) {
  struct Row {
    std::wstring in;
    std::wstring delivered;
  };
  // Trailing CR and LF characters are stripped and a single CRLF is added, so a bare "\r\n"
  // becomes an empty line.
  const Row rows[] = {
      {L"abc\r\n", L"abc\r\n"},
      {L"a\r\nb", L"a\r\nb\r\n"},
      {L"\r\n", L"\r\n"},
      {L"x\n\r\n\r", L"x\r\n"},
  };
  for (const Row& row : rows) {
    StringBuffer buffer;
    buffer.AddLine(row.in);
    std::wstring out;
    EXPECT_EQ(1, buffer.GetNewLines(out));
    EXPECT_EQ(row.delivered, out);
  }
}

TEST(StringBuffer, NarrowTextIsReadAsTheAnsiCodePage) {
  StringBuffer buffer;
  buffer.AddLine("caf\xe9\n");
  buffer.AddLine(std::string("\x80 \x81"));
  buffer.AddLine(L"wide");
  std::wstring out;
  EXPECT_EQ(3, buffer.GetNewLines(out));
  EXPECT_EQ(L"caf\u00e9\r\n\u20ac \u0081\r\nwide\r\n", out);
}

TEST(StringBuffer, LineLimitAcceptsTwelveToFifteenHundred) {
  struct Row {
    unsigned set;
    int limit;
  };
  // Values outside 12 to 1500 leave the previous limit of 45 in place; lowering it to 12 keeps
  // only the last 12 lines.
  const Row rows[] = {{11, 45}, {12, 12}, {45, 45}, {1500, 1500}, {1501, 45}, {0, 45}};
  for (const Row& row : rows) {
    StringBuffer buffer;
    EXPECT_EQ(12, buffer.GetMaxLines());
    buffer.SetMaxLines(45);
    AddNumbered(buffer, 1, 45);
    buffer.SetMaxLines(row.set);
    EXPECT_EQ(row.limit, buffer.GetMaxLines()) << row.set;
    std::wstring out;
    buffer.ResetRead();
    // Only 45 lines were added, so the buffer keeps the smaller of the limit and 45.
    const int kept = row.limit < 45 ? row.limit : 45;
    EXPECT_EQ(kept, buffer.GetNewLines(out)) << row.set;
    EXPECT_EQ(Lines(45 - kept + 1, 45), out) << row.set;
  }
}

TEST(StringBuffer, LoweringDropsUnreadLinesAndRaisingKeepsTheOrder) {
  StringBuffer buffer;
  buffer.SetMaxLines(20);
  AddNumbered(buffer, 1, 20);
  std::wstring out;
  EXPECT_EQ(20, buffer.GetNewLines(out));
  AddNumbered(buffer, 21, 25);  // five unread
  buffer.SetMaxLines(12);
  AddNumbered(buffer, 26, 30);
  buffer.SetMaxLines(100);
  AddNumbered(buffer, 31, 32);
  EXPECT_EQ(12, buffer.GetNewLines(out));
  EXPECT_EQ(Lines(21, 32), out);
  buffer.ResetRead();
  EXPECT_EQ(14, buffer.GetNewLines(out));
  EXPECT_EQ(Lines(19, 32), out);
}

TEST(StringBuffer, ChangedFromTheFirstLineOn) {
  StringBuffer buffer;
  // HasChanged stays false until a line is added, even an empty one, and reading the lines does
  // not clear it.
  EXPECT_FALSE(buffer.HasChanged());
  buffer.ResetRead();
  std::wstring out;
  EXPECT_EQ(0, buffer.GetNewLines(out));
  EXPECT_FALSE(buffer.HasChanged());
  buffer.AddLine(L"");
  EXPECT_TRUE(buffer.HasChanged());
  EXPECT_EQ(1, buffer.GetNewLines(out));
  EXPECT_TRUE(buffer.HasChanged());
}
