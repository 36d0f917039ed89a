#include "panes/TypedPort.h"

#include "settings/SettingRules.h"

std::optional<int> ReadTypedPort(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  long value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + (c - L'0');
    if (value > SettingRules::kMaxPort) return std::nullopt;
  }
  return static_cast<int>(value);
}

std::wstring RefusedPortText(const std::wstring& typed) {
  return L"The port \"" + typed + L"\" was not applied: a port is a number from 0 to " +
         std::to_wstring(SettingRules::kMaxPort) +
         L". The field keeps what you typed; correct it and press Apply, or press Reset to show the stored "
         L"settings again.";
}
