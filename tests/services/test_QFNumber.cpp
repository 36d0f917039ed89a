/*
 * Checks three readers of a leading number on one shared table of texts. They skip leading blanks
 * and accept a sign only directly before the digits, which is why "- 5" reads as nothing. They
 * read up to the first non-digit and report whether any digit was found. The int form saturates at
 * INT_MIN and INT_MAX, and the unsigned form clamps negatives to 0 and large values to UINT_MAX.
 */
#include "RVServices/QFNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

struct Case {
  const wchar_t* text;
  long long number;
  int asInt;
  unsigned asUnsigned;
  bool digits;
};

TEST(QFNumber, ReadsLeadingDigitsAndSaturates) {
  const Case cases[] = {
      {L"", 0, 0, 0u, false},
      {L"abc", 0, 0, 0u, false},
      {L"  42xyz", 42, 42, 42u, true},
      {L"\t-17", -17, -17, 0u, true},
      {L"+8", 8, 8, 8u, true},
      {L"- 5", 0, 0, 0u, false},
      {L"2147483647", 2147483647LL, INT_MAX, 2147483647u, true},
      {L"2147483648", 2147483648LL, INT_MAX, 2147483648u, true},
      {L"4294967295", 4294967295LL, INT_MAX, UINT_MAX, true},
      {L"4294967296", 4294967296LL, INT_MAX, UINT_MAX, true},
      {L"-4294967295", -4294967295LL, INT_MIN, 0u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::wstring(c.text).size());
    // The flag starts opposite to the expected value, so the test proves that QFLeadingNumber
    // wrote it.
    bool digits = !c.digits;
    EXPECT_EQ(QFLeadingNumber(c.text, &digits), c.number);
    EXPECT_EQ(digits, c.digits);
    EXPECT_EQ(QFLeadingInt(c.text), c.asInt);
    EXPECT_EQ(QFLeadingUnsigned(c.text), c.asUnsigned);
  }
}

TEST(QFNumber, OverlongTextNeverWraps) {
  // Forty nines are far beyond long long, so the readers must saturate rather than wrap negative.
  const std::wstring huge(40, L'9');
  EXPECT_GT(QFLeadingNumber(huge), 1000000000000000000LL / 2);
  EXPECT_EQ(QFLeadingInt(huge), INT_MAX);
  EXPECT_EQ(QFLeadingInt(L"-" + huge), INT_MIN);
  EXPECT_EQ(QFLeadingInt(std::string(40, '9')), INT_MAX);
}

}  // namespace
