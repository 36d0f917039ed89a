// Numbers typed into fields or read from settings and replies, read as the C
// run time's atoi/_wtoi reads them (leading blanks, an optional sign, the
// leading digits, 0 when there are none), but saturated instead of wrapping:
// "4294967295" is INT_MAX, never -1. One reader for every such field, so that
// an overlong number can never wrap into range.
#pragma once

#include <climits>
#include <string_view>

namespace qf_detail {

template <typename Char>
constexpr bool IsCBlank(Char c) {
  return c == Char(' ') || (c >= Char('\t') && c <= Char('\r'));
}

template <typename Char>
constexpr long long LeadingNumber(std::basic_string_view<Char> text, bool* hadDigits) {
  std::size_t i = 0;
  while (i < text.size() && IsCBlank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == Char('+') || text[i] == Char('-'))) negative = text[i++] == Char('-');
  constexpr long long kCap = LLONG_MAX / 10 - 9;
  long long value = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= Char('0') && text[i] <= Char('9'); ++i) {
    digits = true;
    if (value < kCap) value = value * 10 + static_cast<long long>(text[i] - Char('0'));
  }
  if (hadDigits) *hadDigits = digits;
  return negative ? -value : value;
}

template <typename T>
constexpr T Clamp(long long value, T low, T high) {
  return value < static_cast<long long>(low) ? low : value > static_cast<long long>(high) ? high : static_cast<T>(value);
}

}  // namespace qf_detail

// The leading number, saturated far outside any field's range (about
// +-9.2e17), so callers can range-check it without a wrap.
// `hadDigits`, when given, tells whether any digit was read.
constexpr long long QFLeadingNumber(std::wstring_view text, bool* hadDigits = nullptr) {
  return qf_detail::LeadingNumber(text, hadDigits);
}
constexpr long long QFLeadingNumber(std::string_view text, bool* hadDigits = nullptr) {
  return qf_detail::LeadingNumber(text, hadDigits);
}

// The same saturated to int: what _wtoi/atoi give for in-range text.
constexpr int QFLeadingInt(std::wstring_view text, bool* hadDigits = nullptr) {
  return qf_detail::Clamp<int>(QFLeadingNumber(text, hadDigits), INT_MIN, INT_MAX);
}
constexpr int QFLeadingInt(std::string_view text, bool* hadDigits = nullptr) {
  return qf_detail::Clamp<int>(QFLeadingNumber(text, hadDigits), INT_MIN, INT_MAX);
}

// The same saturated to an unsigned 32-bit field (negative text gives 0).
constexpr unsigned QFLeadingUnsigned(std::wstring_view text, bool* hadDigits = nullptr) {
  return qf_detail::Clamp<unsigned>(QFLeadingNumber(text, hadDigits), 0u, UINT_MAX);
}
