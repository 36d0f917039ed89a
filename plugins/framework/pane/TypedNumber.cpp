/*
 * Parses a number typed into a pane and words the refusal for one that is out of range or not a
 * number.
 */
#include "RVFramework/TypedNumber.h"

std::optional<int> ReadTypedNumber(std::wstring_view text, int low, int high) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  long long value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + (c - L'0');
    // Checking the bound after each digit keeps value small: "99999999999999999999" with high 100
    // stops at the third digit, long before long long could overflow.
    if (value > high) return std::nullopt;
  }
  // Leading zeros pass: "007" with low 1 gives 7.
  if (value < low) return std::nullopt;
  return static_cast<int>(value);
}

std::wstring RefusedNumberText(const std::wstring& what, const std::wstring& typed, int low, int high) {
  return L"The " + what + L" \"" + typed + L"\" was not applied: it is a whole number from " + std::to_wstring(low) +
         L" to " + std::to_wstring(high) +
         L". The field keeps what you typed; correct it and press Apply, or press Reset to show the stored "
         L"settings again.";
}
