// The socket-free readers of the Quake-engine replies on literal text.
#include "quake/ColorCodes.h"
#include "quake/PlayerLine.h"
#include "quake/RulePair.h"
#include "quake/TextCursor.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_ReplyReaders {

using namespace quake;

// ReadInt skips blanks and line ends and takes an optional sign. On failure it leaves the position
// where it started, even after blanks. Digits past the int range are all consumed and the value
// clamps to INT_MAX or INT_MIN.
TEST(TextCursor, ReadsNumbersAsScanfDoesAndNeverPassesTheEnd) {
  struct Case {
    std::string text;
    bool read;
    int value;
    std::size_t posAfter;
  } cases[] = {
      {"12 rest", true, 12, 2},        {"  \n-7x", true, -7, 5},
      {"+3", true, 3, 2},              {"-", false, 0, 0},
      {"  x", false, 0, 0},            {"", false, 0, 0},
      {"99999999999999999999", true, INT_MAX, 20},
      {"-99999999999999999999", true, INT_MIN, 21},
  };
  for (const Case& c : cases) {
    TextCursor cursor(c.text);
    int value = 0;
    EXPECT_EQ(cursor.ReadInt(value), c.read) << c.text;
    if (c.read) {
      EXPECT_EQ(value, c.value) << c.text;
    }
    EXPECT_EQ(cursor.Pos(), c.posAfter) << c.text;
  }
  // Skip stops at the end, Peek there gives '\0', and ReadQuoted fails both at the end and on a
  // quote that never closes. The failed read leaves the position unmoved.
  TextCursor cursor("ab");
  cursor.Skip(5);
  EXPECT_TRUE(cursor.AtEnd());
  EXPECT_EQ(cursor.Peek(), '\0');
  std::string_view quoted;
  EXPECT_FALSE(cursor.ReadQuoted(quoted));
  TextCursor open("\"never closed");
  EXPECT_FALSE(open.ReadQuoted(quoted));
  EXPECT_EQ(open.Pos(), 0u);
}

// endsRules is set only when the value ended at a line end. The cursor is left on that '\n', ready
// for the player lines.
TEST(RulePair, ValuesEndAtTheNextBackslashAnywhereElseAtTheLineEnd) {
  TextCursor cursor("\\sv_hostname\\Arena\\g_gametype\\0\n12 50 \"x\"\n");
  RulePair pair;
  ASSERT_TRUE(ReadRulePair(cursor, pair));
  EXPECT_EQ(pair.key, "sv_hostname");
  EXPECT_EQ(pair.value, "Arena");
  EXPECT_FALSE(pair.endsRules);
  ASSERT_TRUE(ReadRulePair(cursor, pair));
  EXPECT_EQ(pair.key, "g_gametype");
  EXPECT_EQ(pair.value, "0");
  EXPECT_TRUE(pair.endsRules);
  EXPECT_EQ(cursor.Peek(), '\n');

  // A backslash in a player's name ends the last value there.
  TextCursor named("\\a\\1\n3 9 \"x\\y\"\n");
  // With no line end before the next backslash, the value runs across the line into the player's
  // quoted name.
  ASSERT_TRUE(ReadRulePair(named, pair));
  EXPECT_EQ(pair.value, "1\n3 9 \"x");
  EXPECT_FALSE(pair.endsRules);

  // Without a line end the value runs to the end; without a backslash after
  // the key there is no pair.
  for (const char* text : {"\\k\\v", "k\\v"}) {
    TextCursor end(text);
    ASSERT_TRUE(ReadRulePair(end, pair)) << text;
    EXPECT_EQ(pair.value, "v");
    EXPECT_TRUE(end.AtEnd());
    EXPECT_FALSE(ReadRulePair(end, pair));
  }
  // "\\key only" has no backslash after its key, so it gives no pair.
  for (const char* text : {"", "\\", "\\key only", "no pairs"}) {
    TextCursor none(text);
    EXPECT_FALSE(ReadRulePair(none, pair)) << text;
  }
}

// Two or three numbers, then a quoted name kept raw with its colour codes. A missing, unquoted or
// unclosed name gives Partial, with the cursor left on it. Fewer than two numbers gives Malformed.
TEST(PlayerLine, ScorePingOptionalNumberAndQuotedName) {
  struct Case {
    std::string text;
    LineStatus status;
    int numbers;
    int score, ping, extra;
    std::string name;
    std::string rest;  // what the cursor has left
  } cases[] = {
      {"12 50 \"^1Big^7Boss\"\nnext", LineStatus::Complete, 2, 12, 50, 0, "^1Big^7Boss", "\nnext"},
      {"5 40 2 \"Name\"", LineStatus::Complete, 3, 5, 40, 2, "Name", ""},
      {"-3 999\t\"\"", LineStatus::Complete, 2, -3, 999, 0, "", ""},
      {"7 60 Word\n", LineStatus::Partial, 2, 7, 60, 0, "", "Word\n"},
      {"7 60 \"open", LineStatus::Partial, 2, 7, 60, 0, "", "\"open"},
      {"7 60", LineStatus::Partial, 2, 7, 60, 0, "", ""},
      // White space between the numbers may be line ends.
      {"1\n2\n3 \"n\"", LineStatus::Complete, 3, 1, 2, 3, "n", ""},
      {"letters only", LineStatus::Malformed, 0, 0, 0, 0, "", ""},
      {"12", LineStatus::Malformed, 0, 12, 0, 0, "", ""},
      {"", LineStatus::Malformed, 0, 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    TextCursor cursor(c.text);
    const PlayerLine line = ReadPlayerLine(cursor);
    EXPECT_EQ(line.status, c.status) << c.text;
    if (c.status == LineStatus::Malformed) continue;
    EXPECT_EQ(line.numberCount, c.numbers) << c.text;
    EXPECT_EQ(line.score, c.score) << c.text;
    EXPECT_EQ(line.ping, c.ping) << c.text;
    if (c.numbers == 3) {
      EXPECT_EQ(line.extra, c.extra) << c.text;
    }
    EXPECT_EQ(line.name, c.name) << c.text;
    // The unread remainder shows where the cursor stopped, for example before "Word\n" on an
    // unquoted name.
    EXPECT_EQ(c.text.substr(cursor.Pos()), c.rest) << c.text;
  }
}

// User ID, frags, time, ping, name, skin and two colours are read in order, and the cursor stops
// before the line end.
TEST(PlayerLine, QuakeWorldLinesStayWithinTheirText) {
  TextCursor full("12 25 83 60 \"Player\" \"base\" 4 13\n");
  QWPlayerLine line = ReadQWPlayerLine(full);
  EXPECT_EQ(line.status, LineStatus::Complete);
  EXPECT_EQ(line.userId, 12);
  EXPECT_EQ(line.frags, 25);
  EXPECT_EQ(line.time, 83);
  EXPECT_EQ(line.ping, 60);
  EXPECT_EQ(line.name, "Player");
  EXPECT_EQ(line.skin, "base");
  EXPECT_EQ(line.topColor, 4);
  EXPECT_EQ(line.bottomColor, 13);
  EXPECT_EQ(full.Peek(), '\n');

  // Partial results report how far the line got through haveName and haveSkin. Two blanks between
  // name and skin leave the skin unread. In every case the cursor stays within the text.
  struct Case {
    std::string text;
    LineStatus status;
    bool name, skin;
  } cases[] = {
      {"1 2 3", LineStatus::Malformed, false, false},
      // The text ends right at a closing quote: the step past the blank
      // that should follow stops at the end.
      {"1 2 3 4 \"P\"", LineStatus::Partial, true, false},
      {"1 2 3 4 \"P\" \"s\"", LineStatus::Partial, true, true},
      {"1 2 3 4 \"P\" \"s\" 4", LineStatus::Partial, true, true},
      {"1 2 3 4 \"P\" \"s\" x y", LineStatus::Partial, true, true},
      {"1 2 3 4 P", LineStatus::Partial, false, false},
      {"1 2 3 4 \"P\"  \"s\" 1 2", LineStatus::Partial, true, false},
  };
  for (const Case& c : cases) {
    TextCursor cursor(c.text);
    const QWPlayerLine partial = ReadQWPlayerLine(cursor);
    EXPECT_EQ(partial.status, c.status) << c.text;
    EXPECT_EQ(partial.haveName, c.name) << c.text;
    EXPECT_EQ(partial.haveSkin, c.skin) << c.text;
    EXPECT_LE(cursor.Pos(), c.text.size()) << c.text;
  }
}

// A caret drops itself and the one character after it, so "^1^2X" keeps "^2X", and a caret at the
// end goes too. The high bit is cleared, so 0xC2 0xEF 0xF4 gives "Bot". Bytes 0x12 and 0x1B give
// '0' and '9'; 0x10 and 0x11 give brackets, and 0x0A, 0x0C and 0x0D also give ']'. Other control
// bytes, embedded zero included, are dropped.
TEST(ColorCodes, DropsCodesAndMapsTheColouredHalfOfTheFont) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"^1Big^7Boss", "BigBoss"},
      {"^1^2X", "^2X"},
      {"\xC2\xEF\xF4", "Bot"},
      {"Name^", "Name"},
      {"Name^1", "Name"},
      {"^1\x01", "\x01"},  // the character after a code is kept as it is
      {std::string("\x92\x9B\x12\x1B", 4), "0909"},
      {std::string("\x10\x90\x11\x91\x0A\x0C\x0D", 7), "[[]]]]]"},
      {std::string("a\x00\x01\x1F\x7F\x80\x8F\x9C\x9F" "b", 11), "ab"},
      {"\xA0\xFF", std::string("\x20\x7F", 2)},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(StripColorCodes(std::string_view(c.in)), c.out) << c.in;
  // A null pointer gives "?" in place of text.
  EXPECT_EQ(StripColorCodes(static_cast<const char*>(nullptr)), "?");
}

}  // namespace test_ReplyReaders
