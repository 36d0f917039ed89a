/*
 * Checks ReadTypedNumber, which reads a whole number within a range from typed text, giving a set
 * value for blank text or a refusal. Also checks the wording of the two refusal texts.
 */
#include "RVServices/TypedNumber.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

// A namespace of its own: the folder's test files compile as one unit.
namespace test_TypedNumber {

// empty is what blank text should give and read is what the text gives; nullopt means the text is
// refused.
struct Case {
  const wchar_t* text;
  int low, high;
  std::optional<int> empty;
  std::optional<int> read;
};

TEST(TypedNumber, TakesDigitsAloneInRange) {
  // Only ASCII digits, with spaces or tabs around them, count. A sign, an inner space, letters,
  // another script's digits or a newline refuse the text, and blank text gives empty.
  const Case cases[] = {
      {L"80", 0, 65535, 0, 80},
      {L" \t8080\t ", 0, 65535, 0, 8080},
      {L"0", 0, 65535, 0, 0},
      {L"65535", 0, 65535, 0, 65535},
      {L"65536", 0, 65535, 0, std::nullopt},
      // Long enough to wrap a 64-bit number; refused as it passes the range.
      {L"99999999999999999999999", 0, 65535, 0, std::nullopt},
      {L"0", 1, 100, std::nullopt, std::nullopt},
      {L"007", 1, 100, std::nullopt, 7},
      {L"", 0, 65535, 0, 0},
      {L"  ", 0, 65535, 0, 0},
      {L"", 1, 100, std::nullopt, std::nullopt},
      {L"\t", 1, 100, std::nullopt, std::nullopt},
      {L"+5", 1, 100, std::nullopt, std::nullopt},
      {L"-5", 0, 100, std::nullopt, std::nullopt},
      {L"1 2", 1, 100, std::nullopt, std::nullopt},
      {L"12abc", 1, 100, std::nullopt, std::nullopt},
      {L"\x0661\x0662", 1, 100, std::nullopt, std::nullopt},  // digits of another script
      {L"\n5", 1, 100, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // Names the failing case by its text and range.
    SCOPED_TRACE(testing::Message() << "\"" << std::wstring(c.text) << "\" in " << c.low << ".." << c.high);
    EXPECT_EQ(ReadTypedNumber(c.text, c.low, c.high, c.empty), c.read);
  }
}

TEST(TypedNumber, RefusalSaysTheRuleAndWhatToDo) {
  EXPECT_EQ(RefusedNumberText(L"number of pings", L"abc", 1, 100),
            L"The number of pings \"abc\" was not applied: it is a whole number from 1 to 100. The field keeps "
            L"what you typed; correct it and press Apply, or press Reset to show the stored settings again.");
  EXPECT_EQ(RefusedTypedText(L"port", L"x", L"a port is a number from 0 to 65535"),
            L"The port \"x\" was not applied: a port is a number from 0 to 65535. The field keeps what you "
            L"typed; correct it and press Apply, or press Reset to show the stored settings again.");
}

}  // namespace test_TypedNumber
