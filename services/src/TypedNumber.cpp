/*
 * Parses a typed field as a whole number within bounds, and builds the messages shown when typed
 * text is refused.
 */
#include "RVServices/TypedNumber.h"

std::optional<int> ReadTypedNumber(std::wstring_view text, int low, int high, std::optional<int> empty) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  // Text that is empty or only spaces and tabs returns the caller's empty choice, which may itself
  // be nullopt.
  if (text.empty()) return empty;
  long long value = 0;
  for (const wchar_t c : text) {
    // No sign is accepted, so negative text is refused; stopping as soon as the value passes high
    // keeps long runs of digits from overflowing.
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + (c - L'0');
    if (value > high) return std::nullopt;
  }
  // Example: " 042 " with bounds 1 to 100 gives 42, while "0" with the same bounds is refused
  // here.
  if (value < low) return std::nullopt;
  return static_cast<int>(value);
}

std::wstring RefusedTypedText(std::wstring_view what, std::wstring_view typed, std::wstring_view rule) {
  std::wstring text = L"The ";
  text.append(what).append(L" \"").append(typed).append(L"\" was not applied: ").append(rule);
  return text + L". The field keeps what you typed; correct it and press Apply, or press Reset to show the stored "
                L"settings again.";
}

std::wstring RefusedNumberText(const std::wstring& what, const std::wstring& typed, int low, int high) {
  return RefusedTypedText(what, typed,
                          L"it is a whole number from " + std::to_wstring(low) + L" to " + std::to_wstring(high));
}
